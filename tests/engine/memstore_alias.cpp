// A test plug-in that is the memstore plug-in under an id the program's
// display-name table knows ("fennick_cloud_storage", which no real plug-in
// serves), so the real loader registers it. Every export but
// GetSupportProtocol forwards to the memstore library, loaded once: stores
// live inside it and are shared with the tests' memstore::Control.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "contract/exports.h"

namespace {

void *Memstore() {
  static void *handle = dlopen(QF_MEMSTORE_PATH, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <typename Fn>
Fn Export(const char *name) {
  void *handle = Memstore();
  return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

}  // namespace

QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue) {
  auto fn = Export<PFN_BindAsyncQ>("BindAsyncQ");
  return fn && fn(queue);
}
QF_PLUGIN_EXPORT bool BindLogger(ILogger *log) {
  auto fn = Export<PFN_BindLogger>("BindLogger");
  return fn && fn(log);
}
QF_PLUGIN_EXPORT void UnbindAsyncQ() {
  if (auto fn = Export<PFN_UnbindAsyncQ>("UnbindAsyncQ")) fn();
}
QF_PLUGIN_EXPORT void UnbindLogger() {
  if (auto fn = Export<PFN_UnbindLogger>("UnbindLogger")) fn();
}
// QF_ALIAS_NO_OBJECT makes the plug-in give no protocol object.
QF_PLUGIN_EXPORT bool GetProtocol(const char *name, IProtocolManager *manager, IProtocol_V2 **out) {
  if (getenv("QF_ALIAS_NO_OBJECT")) return false;
  auto fn = Export<PFN_GetProtocol>("GetProtocol");
  return fn && fn(name, manager, out);
}
QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out) {
  char *copy = strdup("fennick_cloud_storage");
  if (out) *out = copy;
  return copy;
}
QF_PLUGIN_EXPORT void FreeP(void *p) { free(p); }
QF_PLUGIN_EXPORT const char *GetProtocolVersion() { return kProtocolVersion; }
// QF_ALIAS_AUTH_TYPE makes the alias claim another sign-in kind, so tests
// can drive the OAuth hand-off through it.
QF_PLUGIN_EXPORT int GetAuthType() {
  if (const char *type = getenv("QF_ALIAS_AUTH_TYPE")) return atoi(type);
  auto fn = Export<PFN_GetAuthType>("GetAuthType");
  return fn ? fn() : AUTHTYPE_NONE;
}
// QF_ALIAS_AUTH_FIELDS replaces the sign-in field list by its text, or makes
// reading it fail when it is "fail".
QF_PLUGIN_EXPORT int GetAuthFields(char *buf, unsigned *len) {
  if (const char *fields = getenv("QF_ALIAS_AUTH_FIELDS"))
    return strcmp(fields, "fail") == 0 ? 1 : CopyToCallerBuffer(std::string(fields), buf, len);
  if (getenv("QF_ALIAS_AUTH_TYPE"))  // a web sign-in's window description
    return CopyToCallerBuffer(
        std::string(R"({"protocol":"fennick_cloud_storage","params":{"width":800,"height":600,"title":"Sign in"}})"),
        buf, len);
  auto fn = Export<PFN_GetAuthFields>("GetAuthFields");
  return fn ? fn(buf, len) : 1;
}
QF_PLUGIN_EXPORT int GetOptFields(char *buf, unsigned *len) {
  auto fn = Export<PFN_GetOptFields>("GetOptFields");
  return fn ? fn(buf, len) : 6;
}
