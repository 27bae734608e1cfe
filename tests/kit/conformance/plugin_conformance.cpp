#include "tests/kit/conformance/plugin_conformance.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/kit/conformance/conformance_cases.h"

namespace {

using CaseFn = void (*)(const ConformanceOptions &);

struct Case {
  const char *name;
  CaseFn fn;
};

const Case kCases[] = {
    {"Exports", conformance::CheckExports},
    {"ModuleExports", conformance::CheckModuleExports},
    {"CallerBuffers", conformance::CheckCallerBuffers},
    {"Identity", conformance::CheckIdentity},
    {"Options", conformance::CheckOptions},
    {"MissingItems", conformance::CheckMissingItems},
    {"Extras", conformance::CheckExtras},
    {"Root", conformance::CheckRoot},
    {"Folders", conformance::CheckFolders},
    {"RoundTrip", conformance::CheckRoundTrip},
    {"ReplaceAndEmpty", conformance::CheckReplaceAndEmpty},
    {"FailedSource", conformance::CheckFailedSource},
    {"ReadZeroLength", conformance::CheckReadZeroLength},
    {"Cancelled", conformance::CheckCancelled},
    {"FileTimes", conformance::CheckFileTimes},
    {"Concurrent", conformance::CheckConcurrent},
};

class ConformanceCase : public ::testing::Test {
 public:
  ConformanceCase(ConformanceOptions options, CaseFn fn) : options_(std::move(options)), fn_(fn) {}
  void TestBody() override { fn_(options_); }

 private:
  ConformanceOptions options_;
  CaseFn fn_;
};

}  // namespace

bool RegisterPluginConformance(const ConformanceOptions &options) {
  const std::string suite = options.name + "Conformance";
  for (const Case &c : kCases) {
    const CaseFn fn = c.fn;
    ::testing::RegisterTest(suite.c_str(), c.name, nullptr, options.soPath.c_str(), __FILE__,
                            __LINE__, [options, fn]() -> ::testing::Test * {
                              return new ConformanceCase(options, fn);
                            });
  }
  return true;
}

std::string TestPluginPath(const std::string &name) {
  const char *dir = getenv("QF_TEST_PLUGIN_DIR");
  std::string base = dir && *dir ? dir : QF_TEST_PLUGIN_DIR_DEFAULT;
  return base + "/lib" + name + ".so";
}
