// The eleven exports of the ftp and sftp plug-ins. This one file is compiled
// into both deliverables; QF_SFTP_BUILD (0 or 1) picks the build.
#include <cstdlib>
#include <mutex>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "contract/export_helpers.h"
#include "contract/exports.h"
#include "plugins/ftp/fields/field_descriptor.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/frame/frame_log.h"

#ifndef QF_SFTP_BUILD
#error "QF_SFTP_BUILD must be 0 (ftp) or 1 (sftp)"
#endif

namespace {

// QF_SFTP_BUILD is fixed at compile time, so each build always answers with the same one variant.
const ftp::FtpVariant &Variant() { return QF_SFTP_BUILD ? ftp::SftpBuild() : ftp::FtpBuild(); }

// Guards g_queue so that a bind and an unbind never write it at the same time.
std::mutex g_queueMutex;
void *g_queue = nullptr;  // kept as the contract asks; nothing uses it

}  // namespace

QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue) {
  // A null queue is refused and leaves any queue bound before in place.
  if (!queue) return false;
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_queue = queue;
  return true;
}

QF_PLUGIN_EXPORT void UnbindAsyncQ() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_queue = nullptr;
}

QF_PLUGIN_EXPORT bool BindLogger(ILogger *log) {
  // A null logger is likewise refused; UnbindLogger is the way to clear it.
  if (!log) return false;
  SetFrameLogger(log);
  return true;
}

QF_PLUGIN_EXPORT void UnbindLogger() { SetFrameLogger(nullptr); }

QF_PLUGIN_EXPORT bool GetProtocol(const char *name, IProtocolManager *manager, IProtocol_V2 **out) {
  try {
    // The output is cleared before construction, so a throwing constructor leaves the caller a
    // null pointer along with false. On success the caller owns the new object.
    if (!out) return false;
    *out = nullptr;
    *out = new ftp::Protocol(Variant(), name, manager);
    return true;
  } catch (...) {
    return false;
  }
}

QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out) { return CopyProtocolIds(Variant().ids, out); }

// Pairs with std::free, so only memory from the malloc family may be handed back here.
QF_PLUGIN_EXPORT void FreeP(void *p) { std::free(p); }

QF_PLUGIN_EXPORT const char *GetProtocolVersion() { return kProtocolVersion; }

QF_PLUGIN_EXPORT int GetAuthType() { return AUTHTYPE_FORM; }

QF_PLUGIN_EXPORT int GetAuthFields(char *buf, unsigned *len) {
  // The auth and option field exports differ only in which of the variant's field lists is handed
  // out.
  return GuardedCall([&] { return HandOutFieldList(ftp::AuthFieldList(Variant()), buf, len); });
}

QF_PLUGIN_EXPORT int GetOptFields(char *buf, unsigned *len) {
  return GuardedCall([&] { return HandOutFieldList(ftp::OptionFieldList(Variant()), buf, len); });
}
