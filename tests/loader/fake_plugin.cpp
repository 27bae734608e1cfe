// A fake storage plug-in for the loader tests: exports what its build flags
// leave in, reports the ids it was built with, and remembers what the host did.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "contract/exports.h"

namespace {
std::atomic<ILogger *> g_bound{nullptr};
std::atomic<int> g_freed{0};
}  // namespace

// What the host handed to BindLogger.
extern "C" __attribute__((visibility("default"))) ILogger *FakeBoundLogger() { return g_bound; }
// How many texts came back through FreeP.
extern "C" __attribute__((visibility("default"))) int FakeFreedCount() { return g_freed; }

QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue) { return queue != nullptr; }
QF_PLUGIN_EXPORT bool BindLogger(ILogger *log) {
  g_bound = log;
  return true;
}
QF_PLUGIN_EXPORT void UnbindAsyncQ() {}
QF_PLUGIN_EXPORT void UnbindLogger() { g_bound = nullptr; }
QF_PLUGIN_EXPORT bool GetProtocol(const char *, IProtocolManager *, IProtocol_V2 **) { return false; }
QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out) {
  char *ids = strdup(FAKE_IDS);
  std::replace(ids, ids + std::strlen(ids), ',', ';');
  if (out) *out = ids;
  return ids;
}
QF_PLUGIN_EXPORT void FreeP(void *p) {
  if (p) ++g_freed;
  std::free(p);
}
QF_PLUGIN_EXPORT const char *GetProtocolVersion() { return kProtocolVersion; }
#ifndef FAKE_NO_AUTHTYPE
QF_PLUGIN_EXPORT int GetAuthType() { return AUTHTYPE_FORM; }
#endif
QF_PLUGIN_EXPORT int GetAuthFields(char *buf, unsigned *len) {
  return CopyToCallerBuffer(std::string("[]"), buf, len);
}
#ifndef FAKE_NO_OPTFIELDS
QF_PLUGIN_EXPORT int GetOptFields(char *, unsigned *) { return 6; }
#endif
