/*
 * Filters a fake server's recorded requests by method and by the start of their path.
 */
#include "tests/kit/signin/cloud_object_test.h"

std::vector<FakeRequest> RequestsMatching(const FakeHttpServer &server, const std::string &method,
                                          const std::string &prefix) {
  std::vector<FakeRequest> out;
  // An empty prefix matches every path; a path shorter than the prefix compares unequal.
  for (const auto &r : server.Requests())
    if ((method == "*" || r.method == method) && r.path.compare(0, prefix.size(), prefix) == 0)
      out.push_back(r);
  return out;
}
