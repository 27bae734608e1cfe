// The small operations of the fennick object: names, quota, root, options,
// credential.
#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/json_object.h"
#include "plugins/fennick/fennick.h"
#include "plugins/fennick/fennick_about.h"
#include "plugins/frame/caller_buffer.h"

int FennickDrive::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] {
    if (!buf || !len) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    // The text is the display name followed by the e-mail in brackets, as Name(mail).
    const std::string text = s->about->GetDisplayName() + "(" + s->about->GetEmail() + ")";
    return CopyTextToBuffer(text, buf, len, BufferRule::KeepLength);
  });
}

int FennickDrive::GetQuota(uint64_t *total, uint64_t *used) {
  return GuardedCall([&] {
    const auto s = Session();
    // With both pointers null, the call refreshes and returns that code. Otherwise it reads the
    // cached figures and reports success only if the last Process run succeeded, since a direct
    // Refresh does not change LastResult.
    if (!total && !used) return s->about->Refresh();
    s->about->GetQuota(total, used);
    return s->about->LastResult() == SUCCESS ? static_cast<int>(SUCCESS)
                                             : static_cast<int>(ACCESS_VIOLATION);
  });
}

int FennickDrive::GetProtocolName(const char **out) {
  if (out) *out = "gdrive";
  return SUCCESS;
}

int FennickDrive::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    // A null length is refused, while a null buffer is passed on to CopyTextToBuffer.
    if (!len) return static_cast<int>(ACCESS_DENIED);
    return CopyTextToBuffer(Session()->about->GetRootId(), buf, len, BufferRule::KeepLength);
  });
}

int FennickDrive::GetCredential(char *buf, int *len) {
  return GuardedCall([&] {
    // Without a session there is no credential to hand out.
    if (!CurrentSession()) return static_cast<int>(FS_NEED_AUTHORIZE);
    const int rc = CopyTextToBuffer(connectText, buf, len, BufferRule::KeepLength);
    if (rc != SUCCESS) return rc;
    // The change position is saved under the pid only after the text was copied, so a failed copy
    // saves nothing.
    if (Manager())
      Manager()->SetValue(Pid().c_str(), "lastchangeid", std::to_string(ChangePosition()).c_str());
    ReportPid();
    return static_cast<int>(SUCCESS);
  });
}

int FennickDrive::OnOption(const std::string &key, const char *value) {
  if (key == "pid") {
    // A null value sets an empty pid.
    SetPid(value ? value : "");
  } else if (key == "ex_info") {
    JsonObject parsed(value ? value : "");  // read and not used; 6001 when not JSON
    (void)parsed;
  }
  // Any other key ("lastchangeid" included) changes nothing.
  return SUCCESS;
}
