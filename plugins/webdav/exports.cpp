// The eleven exports of the webdav plug-in.
#include <atomic>
#include <cstdlib>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "contract/export_helpers.h"
#include "contract/exports.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/fields/field_descriptor.h"
#include "plugins/webdav/dav_fields.h"
#include "plugins/webdav/dav_protocol.h"

namespace {

std::atomic<void *> g_queue{nullptr};  // kept for the host; nothing reads it

}  // namespace

// A null queue is refused and any queue stored earlier stays in place; only UnbindAsyncQ sets it
// back to null.
QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue) {
  if (!queue) return false;
  g_queue.store(queue);
  return true;
}

QF_PLUGIN_EXPORT void UnbindAsyncQ() { g_queue.store(nullptr); }

// A null logger is refused and the frame logger stays as it was; clearing it goes through
// UnbindLogger.
QF_PLUGIN_EXPORT bool BindLogger(ILogger *log) {
  if (!log) return false;
  SetFrameLogger(log);
  return true;
}

QF_PLUGIN_EXPORT void UnbindLogger() { SetFrameLogger(nullptr); }

// The protocol id passed first is ignored: every call makes a webdav::Protocol, whatever id is
// asked for.
QF_PLUGIN_EXPORT bool GetProtocol(const char *, IProtocolManager *manager, IProtocol_V2 **out) {
  return NewProtocolObject<webdav::Protocol>(manager, out);
}

QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out) { return CopyProtocolIds("dav", out); }

QF_PLUGIN_EXPORT void FreeP(void *p) { std::free(p); }

QF_PLUGIN_EXPORT const char *GetProtocolVersion() { return kProtocolVersion; }

QF_PLUGIN_EXPORT int GetAuthType() { return AUTHTYPE_FORM; }

// The auth and option field lists go out through the same helper, run inside GuardedCall, and the
// int GuardedCall returns is what the host gets.
QF_PLUGIN_EXPORT int GetAuthFields(char *buf, unsigned *len) {
  return GuardedCall([&] { return HandOutFieldList(DavAuthFields(), buf, len); });
}

QF_PLUGIN_EXPORT int GetOptFields(char *buf, unsigned *len) {
  return GuardedCall([&] { return HandOutFieldList(DavOptionFields(), buf, len); });
}
