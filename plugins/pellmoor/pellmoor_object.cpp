// The small operations of the pellmoor object: names, quota, root, options.
#include <strings.h>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/json_object.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/frame_log.h"
#include "plugins/pellmoor/pellmoor.h"
#include "plugins/pellmoor/pellmoor_about.h"

// Answers the display name followed by the email in parentheses: name "N" and email "e" give
// "N(e)". Without session or about data, kDefaultName is answered.
int Pellmoor::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] {
    if (!buf || !len) return static_cast<int>(INVALID_PARAMETER);
    const auto s = CurrentSession();
    std::string text = PellmoorAbout::kDefaultName;
    if (s && s->about) {
      text = s->about->GetDisplayName();
      const std::string email = s->about->GetEmail();
      if (!email.empty()) text += "(" + email + ")";
    }
    return CopyTextToBuffer(text, buf, len, BufferRule::KeepLength);
  });
}

// The quota is answered when the last refresh result is SUCCESS or FAILED; any other result maps
// to ACCESS_VIOLATION.
int Pellmoor::GetQuota(uint64_t *total, uint64_t *used) {
  return GuardedCall([&] {
    const auto s = CurrentSession();
    if (!s || !s->about) return static_cast<int>(FS_NEED_AUTHORIZE);
    s->about->GetQuota(total, used);
    return s->about->LastRefreshResult() == SUCCESS || s->about->LastRefreshResult() == FAILED
               ? static_cast<int>(SUCCESS)
               : static_cast<int>(ACCESS_VIOLATION);
  });
}

int Pellmoor::GetProtocolName(const char **out) {
  if (out) *out = "pellmoor";
  return SUCCESS;
}

int Pellmoor::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    // A null len answers ACCESS_DENIED. Without a session, an empty root is copied.
    if (!len) return static_cast<int>(ACCESS_DENIED);
    const auto s = CurrentSession();
    const std::string root = s && s->about ? s->about->GetRootId() : std::string();
    return CopyTextToBuffer(root, buf, len, BufferRule::KeepLength);
  });
}

// Unknown keys are ignored and every option answers SUCCESS. A null value is taken as empty.
int Pellmoor::OnOption(const std::string &key, const char *value) {
  static const char *const op = "Pellmoor::SetOpt";
  const std::string text = value ? value : "";
  if (key == "pid") {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s pid [%s]", op, text.c_str());
    SetPid(text);
  } else if (key == "lastchangeid") {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s lastchangeid [%s]", op, text.c_str());
    std::lock_guard<std::mutex> lock(checkpointMutex);
    // A checkpoint set here makes FeedOnce start from it without reading the host store, and
    // Connect then skips its initial GetChanges.
    checkpoint = text;
  } else if (key == "agent") {
    // agent is only ever set to true, by a case-insensitive match. Other values leave it as it
    // was.
    if (strcasecmp(text.c_str(), "Quillfern") == 0) agent = true;
  } else if (key == "connect_info") {
    JsonObject parsed(text.c_str());  // read and not used; 6001 when not JSON
    (void)parsed;
  }
  return SUCCESS;
}
