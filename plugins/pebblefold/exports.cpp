// The eleven exports of the local-folder plug-in.
#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "contract/export_helpers.h"
#include "contract/exports.h"
#include "plugins/pebblefold/pebblefold.h"
#include "plugins/pebblefold/plugin_log.h"

// Keeps no queue; any non-null pointer is accepted.
QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue) { return queue != nullptr; }

QF_PLUGIN_EXPORT bool BindLogger(ILogger *log) {
  SetPluginLogger(log);
  return true;
}

QF_PLUGIN_EXPORT void UnbindAsyncQ() {}

QF_PLUGIN_EXPORT void UnbindLogger() { SetPluginLogger(nullptr); }

// The protocol name is not read, so one object type serves any request.
QF_PLUGIN_EXPORT bool GetProtocol(const char *, IProtocolManager *manager, IProtocol_V2 **out) {
  return NewProtocolObject<Pebblefold>(manager, out);
}

QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out) { return CopyProtocolIds("pebblefold", out); }

// Calls std::free, so it suits only memory from malloc, calloc or realloc.
QF_PLUGIN_EXPORT void FreeP(void *p) { std::free(p); }

QF_PLUGIN_EXPORT const char *GetProtocolVersion() { return kProtocolVersion; }

QF_PLUGIN_EXPORT int GetAuthType() { return AUTHTYPE_NONE; }

// With no authentication, no fields are written and success is reported.
QF_PLUGIN_EXPORT int GetAuthFields(char *, unsigned *) { return SUCCESS; }

// Optional fields are not offered.
QF_PLUGIN_EXPORT int GetOptFields(char *, unsigned *) { return NOT_SUPPORTED; }
