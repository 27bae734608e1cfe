// Upload temporaries: which names are ours, and the removal of those that
// uploads cut short (the server or the client gone) left behind.
#include "plugins/webdav/dav_temporaries.h"

#include <cstdio>
#include <cstdlib>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "common/utf8_text.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/leftover_report.h"
#include "plugins/frame/url_path.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"
#include "plugins/webdav/dav_protocol.h"
#include "plugins/webdav/error_text.h"

namespace webdav {
namespace {

// A live upload's temporary grows at least every 20 s (slower transfers are
// ended by the low-speed rule), and on servers that buffer a body it appears
// only once whole and is moved at once: one left untouched for the stale
// limit, by the server's own clock, is a leftover.
bool Stale(int64_t serverNow, const std::string &modtime) {
  return LiesStaleBack(serverNow, modtime.empty() ? 0 : IsoTimeToUnix(modtime));
}

}  // namespace

bool IsStorableName(const std::string &name, std::string *why) {
  if (IsUnsafeItemName(name)) {
    *why = "the name \"" + PrintableName(name) + "\" cannot name one item on the server";
    return false;
  }
  if (IsUploadTemporary(name)) {
    *why = ftp::OwnFormText(name);
    return false;
  }
  return true;
}

bool IsDoubtfulName(const std::string &name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return true;
  return !IsValidUtf8(name);
}

std::string PrintableName(const std::string &name) {
  std::string out;
  for (char c : EscapeInvalidUtf8(name)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
      continue;
    }
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out += escaped;
  }
  return out;
}

int Protocol::CheckDoubtfulName(const std::string &id, const std::string &name, char **extra) {
  // PROPFIND of the name: an answer about it (the item, or 404 for none)
  // shows the server takes such paths.
  const CURLResponse response = Propfind(id, authMask.load(), "0", nullptr);
  if (response.status == 401 || response.status == 403) {
    FillErrorText(response, extra);
    return ACCESS_DENIED;
  }
  if (response.code == CURLE_OK &&
      ((response.status >= 200 && response.status < 300) || response.status == 404))
    return SUCCESS;
  if (response.code != CURLE_OK) {
    // No answer is no word on the name: the upload may be tried again.
    FillErrorText(response, extra);
    return FILE_WRITE_FAILED;
  }
  const std::string why = "the server does not take the name \"" + PrintableName(name) +
                          "\" in requests (" + FailureText(response) + ")";
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s %s", "Protocol::Upload", why.c_str());
  SetErrorText(why, extra);
  return INVALID_NAME;
}

bool Protocol::RemoveTemporary(const char *op, const std::string &tempId, int64_t *serverNow,
                               std::string *refusal, bool listed) {
  int status = 0;
  char *text = nullptr;
  const int deleted = DeletePath(op, tempId, &text, &status);
  const std::string why = text ? text : "";
  free(text);
  // Nothing under the name: the attempt stored nothing (its PUT refused, or
  // cut before the server wrote any of it).
  if (deleted != SUCCESS && (status == 404 || status == 410)) return true;
  // A refusal of a file the listing just showed is the server's word on
  // it. Others are looked at: a server may refuse before it looks whether
  // the name holds anything at all.
  if (refusal && listed && deleted != SUCCESS && status >= 400 && status < 500) {
    *refusal = why;
    return false;
  }
  // An answer is no proof: a server may keep a file that a request still
  // under way writes into, whatever it said; only a look that finds
  // nothing is.
  TemporaryLook seen;
  seen.present = true;
  int64_t now = 0;
  const bool looked = LookAtTemporary(tempId, &seen, &now) == SUCCESS;
  if (serverNow && now > 0) *serverNow = now;
  if (looked && !seen.present) return true;
  if (refusal)
    *refusal = deleted == SUCCESS ? "the server answered its removal but still shows it" : why;
  return false;
}

void Protocol::DiscardTemporary(const std::string &folder, const std::string &tempId, bool cut) {
  int status = 0;
  char *text = nullptr;
  const int deleted = DeletePath("Protocol::Upload", tempId, &text, &status);
  const std::string reply = text ? text : "";
  free(text);
  // Nothing under the name (the DELETE's 404 or 410, or a look that finds
  // nothing): an answered DELETE alone is no proof.
  bool gone = deleted != SUCCESS && (status == 404 || status == 410);
  TemporaryLook seen;
  bool looked = false;
  if (!gone) {
    int64_t now = 0;
    looked = LookAtTemporary(tempId, &seen, &now) == SUCCESS;
    gone = looked && !seen.present;
  }
  if (gone) {
    // A cut attempt's session may still write it back.
    if (cut)
      NoteCutAttempt(folder, tempId);
    else
      cutAttempts.Forget(tempId);
    return;
  }
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s temporary file left: [%s]", "Protocol::Upload",
            tempId.c_str());
  // The server answered its removal with an error and still holds it: it
  // outlives the run, which says so with that answer. Whole, or kept so
  // already (the upload wrote under it), it is kept: later runs only try
  // its removal again, or write an upload's body under it.
  const bool refused = deleted != SUCCESS && status >= 400 && looked && seen.present;
  const bool keptAlready =
      !cutAttempts.Refused([&](const std::string &temporary) { return temporary == tempId; })
           .empty();
  if (refused && (!cut || keptAlready)) {
    KeepRefusedTemporary(folder, tempId, reply, seen.size);
    return;
  }
  // Told with its note, later runs look at its name, which listings may
  // leave out, and remove it once it is stale: a cut attempt's session may
  // still write it.
  NoteCutAttempt(folder, tempId, refused ? reply : std::string());
}

bool Protocol::RemoveStaleTemporaries(const std::string &folder,
                                      const std::vector<_FS_FILE_V2> &temporaries,
                                      int64_t listedAt) {
  bool left = false;
  for (const _FS_FILE_V2 &listed : temporaries) {
    if (cutAttempts.Holds(listed.id)) continue;
    if (listedAt <= 0 || listed.modtime.empty()) {
      // Its age cannot be told by the server's clock: by this machine's,
      // from when it was first seen at this size.
      cutAttempts.AddSeen(listed.id, listed.size);
      left = true;
      continue;
    }
    if (!Stale(listedAt, listed.modtime)) {
      TemporaryLeft(folder, listed.id,
                    YoungTemporaryReason(listedAt - IsoTimeToUnix(listed.modtime)));
      left = true;
      continue;
    }
    // Looked at again just before it goes: another client may have written
    // it since the listing.
    TemporaryLook seen;
    int64_t now = 0;
    const bool looked = LookAtTemporary(listed.id, &seen, &now) == SUCCESS;
    if (!looked || !seen.present || !LiesStaleBack(now, seen.modified)) {
      if (!looked)
        TemporaryLeft(folder, listed.id, UnansweredTemporaryReason());
      else if (seen.present)
        TemporaryLeft(folder, listed.id,
                      now > 0 && seen.modified > 0 ? YoungTemporaryReason(now - seen.modified)
                                                   : UnclockedTemporaryReason());
      left = true;
      continue;
    }
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s removes a stale temporary file: [%s]",
              "Protocol::GetFileList", listed.id.c_str());
    std::string why;
    if (RemoveTemporary("Protocol::GetFileList", listed.id, nullptr, &why, true)) continue;
    left = true;
    KeepRefusedTemporary(folder, listed.id, why, listed.size);
  }
  return left;
}

void Protocol::NoteCutAttempt(const std::string &folder, const std::string &tempId,
                              const std::string &refusal) {
  const CutAttempt attempt{tempId, LocalSeconds()};
  cutAttempts.Add(attempt);
  FRAME_LOG(LOG_WARNING,
            "[PROTOCOL  ] %s attempt cut while its bytes were on the way: [%s] looked at by later "
            "listings",
            "Protocol::Upload", tempId.c_str());
  ReportAttemptLeft(manager, InstanceId(), folder, attempt, ftp::LastName(tempId), refusal);
}

void Protocol::KeepRefusedTemporary(const std::string &folder, const std::string &tempId,
                                    const std::string &why, int64_t size) {
  ReportAttemptLeft(manager, InstanceId(), folder, cutAttempts.AddRefused(tempId, size),
                    ftp::LastName(tempId), why);
}

void Protocol::CheckCutAttempts(const std::string &folder,
                                const std::map<std::string, int64_t> &listed) {
  // Every answer tells the server's time ("Date"): the last one is its clock.
  int64_t lastNow = 0;
  TemporaryLooks looks;
  looks.listed = ListedTemporaries(listed);
  looks.look = [&](const std::string &temporary, bool, TemporaryLook *seen) {
    return LookAtTemporary(temporary, seen, &lastNow) == SUCCESS;
  };
  looks.now = [&](int64_t *now) {
    *now = lastNow;
    return lastNow > 0;
  };
  looks.remove = [&](const std::string &temporary, std::string *refusal) {
    return RemoveTemporary("Protocol::GetFileList", temporary, &lastNow, refusal,
                           listed.count(temporary) > 0);
  };
  cutAttempts.Check([&](const std::string &temporary) { return IsChildId(temporary, folder); },
                    looks, "Protocol::GetFileList",
                    [&](const CutAttempt &attempt, const std::string &refusal,
                        const std::string &left) {
                      ReportAttemptLeft(manager, InstanceId(), folder, attempt,
                                        ftp::LastName(attempt.temporary), refusal);
                      if (!left.empty()) TemporaryLeft(folder, attempt.temporary, left);
                    });
}

void Protocol::TemporaryLeft(const std::string &folder, const std::string &tempId,
                             const std::string &why) {
  FRAME_LOG(LOG_WARNING,
            "[PROTOCOL  ] %s a temporary file of ours is left for a later run: [%s] %s",
            "Protocol::GetFileList", tempId.c_str(), why.c_str());
  ReportTemporaryLeft(manager, InstanceId(), folder, ftp::LastName(tempId), why);
}

}  // namespace webdav
