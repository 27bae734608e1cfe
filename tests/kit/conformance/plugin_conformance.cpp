#include "tests/kit/conformance/plugin_conformance.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/kit/conformance/conformance_cases.h"

namespace {

using CaseFn = void (*)(const ConformanceOptions &);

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
  for (const conformance::Case &c : conformance::AllCases()) {
    const CaseFn fn = c.fn;
    ::testing::RegisterTest(suite.c_str(), c.name, nullptr, options.soPath.c_str(), __FILE__,
                            __LINE__, [options, fn]() -> ::testing::Test * {
                              return new ConformanceCase(options, fn);
                            });
  }
  return true;
}

const std::vector<conformance::Case> &conformance::AllCases() {
  static const std::vector<Case> cases = {
      {"Exports", CheckExports},
      {"ModuleExports", CheckModuleExports},
      {"CallerBuffers", CheckCallerBuffers},
      {"Identity", CheckIdentity},
      {"Options", CheckOptions},
      {"MissingItems", CheckMissingItems},
      {"Extras", CheckExtras},
      {"Root", CheckRoot},
      {"Folders", CheckFolders},
      {"RoundTrip", CheckRoundTrip},
      {"ReplaceAndEmpty", CheckReplaceAndEmpty},
      {"FailedSource", CheckFailedSource},
      {"ReadZeroLength", CheckReadZeroLength},
      {"Cancelled", CheckCancelled},
      {"FileTimes", CheckFileTimes},
      {"Concurrent", CheckConcurrent},
  };
  return cases;
}

std::string TestPluginPath(const std::string &name) {
  const char *dir = getenv("QF_TEST_PLUGIN_DIR");
  std::string base = dir && *dir ? dir : QF_TEST_PLUGIN_DIR_DEFAULT;
  return base + "/lib" + name + ".so";
}
