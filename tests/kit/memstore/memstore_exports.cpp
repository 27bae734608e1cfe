// The eleven exports of the memstore test plug-in.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "contract/export_helpers.h"
#include "contract/exports.h"
#include "tests/kit/memstore/memstore_keys.h"
#include "tests/kit/memstore/memstore_protocol.h"

namespace {
// The host's logger, handed over by BindLogger.
std::atomic<ILogger *> g_logger{nullptr};
}  // namespace

// The logger from the last BindLogger, or null before it or after UnbindLogger. It is atomic, so
// binding and reading need no lock.
ILogger *memstore::Logger() { return g_logger.load(); }

// Accepts any non-null queue but keeps nothing, so UnbindAsyncQ has nothing to undo.
QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue) { return queue != nullptr; }

QF_PLUGIN_EXPORT bool BindLogger(ILogger *log) {
  g_logger = log;
  return true;
}

QF_PLUGIN_EXPORT void UnbindAsyncQ() {}

QF_PLUGIN_EXPORT void UnbindLogger() { g_logger = nullptr; }

QF_PLUGIN_EXPORT bool GetProtocol(const char *, IProtocolManager *manager, IProtocol_V2 **out) {
  // Each call makes a new memstore::Protocol through the manager, ignoring the requested name.
  return NewProtocolObject<memstore::Protocol>(manager, out);
}

QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out) { return CopyProtocolIds(memstore::kProtocolId, out); }

QF_PLUGIN_EXPORT void FreeP(void *p) { free(p); }

QF_PLUGIN_EXPORT const char *GetProtocolVersion() { return kProtocolVersion; }

QF_PLUGIN_EXPORT int GetAuthType() { return AUTHTYPE_NONE; }

QF_PLUGIN_EXPORT int GetAuthFields(char *buf, unsigned *len) {
  // Both field exports return 1 when building or copying the text throws, so no exception leaves
  // the plug-in.
  try {
    // An empty field list: the storage needs no sign-in.
    return CopyToCallerBuffer(std::string("[]"), buf, len);
  } catch (...) {
    return 1;
  }
}

QF_PLUGIN_EXPORT int GetOptFields(char *buf, unsigned *len) {
  try {
    // One collapsed, optional group with a single "store" text field defaulting to "default", the
    // option that binds an object to a named store.
    return CopyToCallerBuffer(
        std::string("[{\"name\":\"Options\",\"default_visible\":\"collapsed\","
                    "\"optional\":\"true\",\"data\":[{\"store\":{\"value\":\"string\","
                    "\"label\":\"Store\",\"default\":\"default\",\"read_only\":false,"
                    "\"optional\":true}}]}]"),
        buf, len);
  } catch (...) {
    return 1;
  }
}
