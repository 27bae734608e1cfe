// libwebdav.so, loaded with dlopen, passes the shared conformance suite
// against Apache over Digest, Basic and HTTPS.
#include <gtest/gtest.h>

#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// When the shared Apache server cannot be had, DavOptions returns default-constructed options.
// Only the HTTPS host adds a "ca_file" option with the server's CA file, so Digest and Basic sign
// in with no set options.
ConformanceOptions DavOptions(const char *name, ApacheDavServer::Host host) {
  std::string why;
  ApacheDavServer *server = SharedApacheDav(&why);
  if (!server) return ConformanceOptions();
  std::vector<std::pair<std::string, std::string>> setOpts;
  if (host == ApacheDavServer::kHttps) setOpts = {{"ca_file", server->CaFile()}};
  return DavConformanceOptions(name, server->Url(host), server->User(), server->Password(),
                               setOpts);
}

bool Register() {
  // A non-empty CannotRun reason registers a single test, WebdavConformance.NeedsApache, that
  // skips with that reason in place of the three suites, so the run still reports why they are
  // missing.
  if (!ApacheDavServer::CannotRun().empty()) {
    ::testing::RegisterTest("WebdavConformance", "NeedsApache", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test * {
                              struct Skip : ::testing::Test {
                                void TestBody() override {
                                  GTEST_SKIP() << ApacheDavServer::CannotRun();
                                }
                              };
                              return new Skip;
                            });
    return true;
  }
  RegisterPluginConformance("DavDigest", [] { return DavOptions("DavDigest", ApacheDavServer::kDigest); });
  RegisterPluginConformance("DavBasic", [] { return DavOptions("DavBasic", ApacheDavServer::kBasic); });
  RegisterPluginConformance("DavHttps", [] { return DavOptions("DavHttps", ApacheDavServer::kHttps); });
  return true;
}

// Calling Register in a namespace-scope initializer puts the tests in place during static
// initialization, before gtest runs them.
const bool kRegistered = Register();

}  // namespace
