/*
 * Rewrites a path-like id segment by segment into one spelling, so ids written differently compare
 * equal.
 */
#include "core/engine/item_ids.h"

#include <vector>

std::string NormalizedItemId(const std::string &id) {
  if (id.find('/') == std::string::npos) return id;
  const bool absolute = id[0] == '/';
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= id.size()) {
    size_t end = id.find('/', start);
    if (end == std::string::npos) end = id.size();
    const std::string segment = id.substr(start, end - start);
    // A ".." drops the segment before it; with none left, a relative id keeps it ("a/../../b"
    // gives "../b") and an absolute one drops it ("/../b" gives "/b").
    if (segment == "..") {
      if (!segments.empty() && segments.back() != "..") segments.pop_back();
      else if (!absolute) segments.push_back(segment);
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  // A relative id that resolves to nothing, such as "a/..", comes back as ".".
  return out.empty() ? std::string(".") : out;
}
