#pragma once
// The cases of the conformance suite, one function each (see
// plugin_conformance.h for what each checks). Internal to the suite.
#include <vector>

#include "tests/kit/conformance/plugin_conformance.h"

namespace conformance {

void CheckExports(const ConformanceOptions &o);
void CheckModuleExports(const ConformanceOptions &o);
void CheckCallerBuffers(const ConformanceOptions &o);
void CheckIdentity(const ConformanceOptions &o);
void CheckOptions(const ConformanceOptions &o);
void CheckMissingItems(const ConformanceOptions &o);
void CheckExtras(const ConformanceOptions &o);
void CheckRoot(const ConformanceOptions &o);
void CheckFolders(const ConformanceOptions &o);
void CheckRoundTrip(const ConformanceOptions &o);
void CheckReplaceAndEmpty(const ConformanceOptions &o);
void CheckRestartAfterClash(const ConformanceOptions &o);
void CheckFailedSource(const ConformanceOptions &o);
void CheckReadZeroLength(const ConformanceOptions &o);
void CheckWholeFileLength(const ConformanceOptions &o);
void CheckCancelled(const ConformanceOptions &o);
void CheckFileTimes(const ConformanceOptions &o);
void CheckConcurrent(const ConformanceOptions &o);
void CheckRefusedSignIn(const ConformanceOptions &o);

struct Case {
  const char *name;
  void (*fn)(const ConformanceOptions &);
};
// Every case, in the order they are registered.
const std::vector<Case> &AllCases();

}  // namespace conformance
