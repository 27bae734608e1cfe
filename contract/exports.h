#pragma once
// The eleven plain functions every plug-in exports, and the pointer types the
// host binds them to. Only these names are visible outside a plug-in.
#include "contract/protocol.h"

class ILogger;

#define QF_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

typedef bool (*PFN_BindAsyncQ)(void *queue);
typedef bool (*PFN_BindLogger)(ILogger *log);
typedef void (*PFN_UnbindAsyncQ)();
typedef void (*PFN_UnbindLogger)();
typedef bool (*PFN_GetProtocol)(const char *name, IProtocolManager *manager, IProtocol_V2 **out);
typedef char *(*PFN_GetSupportProtocol)(char **out);
typedef void (*PFN_FreeP)(void *p);
typedef const char *(*PFN_GetProtocolVersion)();
typedef int (*PFN_GetAuthType)();
typedef int (*PFN_GetAuthFields)(char *buf, unsigned *len);
typedef int (*PFN_GetOptFields)(char *buf, unsigned *len);

// false for a null queue, else true.
QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue);
// Keeps the host's logger for every later line; called once after loading.
QF_PLUGIN_EXPORT bool BindLogger(ILogger *log);
QF_PLUGIN_EXPORT void UnbindAsyncQ();
QF_PLUGIN_EXPORT void UnbindLogger();
// A new protocol object in *out (true), or false; the object registers with
// the manager while it is built.
QF_PLUGIN_EXPORT bool GetProtocol(const char *name, IProtocolManager *manager, IProtocol_V2 **out);
// Heap copy of the ";"-separated protocol ids, also stored in *out; FreeP it.
QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out);
QF_PLUGIN_EXPORT void FreeP(void *p);
// Static interface version "1.0.0".
QF_PLUGIN_EXPORT const char *GetProtocolVersion();
QF_PLUGIN_EXPORT int GetAuthType();
// Sign-in description (caller-buffer rule).
QF_PLUGIN_EXPORT int GetAuthFields(char *buf, unsigned *len);
// Option field groups (caller-buffer rule); 6 when the plug-in has none.
QF_PLUGIN_EXPORT int GetOptFields(char *buf, unsigned *len);

// The interface version every plug-in reports.
constexpr const char *kProtocolVersion = "1.0.0";
