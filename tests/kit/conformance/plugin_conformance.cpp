/*
 * Registers each shared conformance case as its own GoogleTest case for one plug-in and lists the
 * cases. Registration stores only the options factory and the case function; a case's options are
 * made when that case runs, inside TestBody. TestPluginPath finds the plug-in library in the test
 * plug-in folder.
 */
#include "tests/kit/conformance/plugin_conformance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/kit/conformance/conformance_cases.h"

namespace {

using CaseFn = void (*)(const ConformanceOptions &);

// One registered case: the options factory is called anew for each run, then the case function
// gets its result.
class ConformanceCase : public ::testing::Test {
 public:
  ConformanceCase(std::function<ConformanceOptions()> make, CaseFn fn)
      : make_(std::move(make)), fn_(fn) {}
  void TestBody() override { fn_(make_()); }

 private:
  std::function<ConformanceOptions()> make_;
  CaseFn fn_;
};

}  // namespace

bool RegisterPluginConformance(const std::string &name,
                               std::function<ConformanceOptions()> makeOptions) {
  const std::string suite = name + "Conformance";
  for (const conformance::Case &c : conformance::AllCases()) {
    const CaseFn fn = c.fn;
    ::testing::RegisterTest(suite.c_str(), c.name, nullptr, nullptr, __FILE__, __LINE__,
                            [makeOptions, fn]() -> ::testing::Test * {
                              return new ConformanceCase(makeOptions, fn);
                            });
  }
  return true;
}

bool RegisterPluginConformance(const ConformanceOptions &options) {
  // The options are copied once into the lambda; every case gets a fresh copy of that same value.
  return RegisterPluginConformance(options.name, [options] { return options; });
}

const std::vector<conformance::Case> &conformance::AllCases() {
  // Registration order follows this list; the static lives for the whole process, so c.name stays
  // valid for GoogleTest.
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
      {"RestartAfterClash", CheckRestartAfterClash},
      {"FailedSource", CheckFailedSource},
      {"ReadZeroLength", CheckReadZeroLength},
      {"WholeFileLength", CheckWholeFileLength},
      {"Cancelled", CheckCancelled},
      {"FileTimes", CheckFileTimes},
      {"Concurrent", CheckConcurrent},
      {"RefusedSignIn", CheckRefusedSignIn},
  };
  return cases;
}

std::string TestPluginPath(const std::string &name) {
  const char *dir = getenv("QF_TEST_PLUGIN_DIR");
  // An unset or empty variable falls back to the compile-time default; "memstore" with "/tmp/p"
  // gives "/tmp/p/libmemstore.so".
  std::string base = dir && *dir ? dir : QF_TEST_PLUGIN_DIR_DEFAULT;
  return base + "/lib" + name + ".so";
}
