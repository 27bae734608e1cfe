// The last step of an upload: the whole temporary is moved over the file's
// name, and never over a folder. A MOVE with "Overwrite: T" removes whatever
// the destination holds, a folder and everything in it included, so the
// name is looked at first and the MOVE itself is made conditional: onto a
// name found empty with "Overwrite: F", over a file only while it is still
// the file just seen (an "If" list tagged with the destination and holding
// its entity tag). Whatever appears under the name meanwhile makes the
// server answer 412, and the name is looked at again. A server that gives
// the file no usable entity tag, or judges the "If" list against the
// source, gets the file replaced on the look alone: a folder made in the
// moment between the look and the MOVE is not seen there.
#include <strings.h>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/response_headers.h"
#include "plugins/webdav/dav_protocol.h"
#include "plugins/webdav/dav_temporaries.h"
#include "plugins/webdav/error_text.h"
#include "plugins/webdav/multistatus.h"

namespace webdav {
namespace {

// A look and a MOVE per try: enough for a name found empty that holds a
// file by the MOVE, and for a server that cannot test the destination's
// condition; a name that changes more often than that fails the upload.
constexpr int kMoveTries = 3;

bool Succeeded(const CURLResponse &r) { return r.code == CURLE_OK && r.status > 0 && r.status < 300; }
bool Refused(const CURLResponse &r) { return r.status == 401 || r.status == 403; }

// An entity tag that can go into a header as it is: W/"..." or "..." of
// visible ASCII. Anything else is not used as a condition.
bool UsableEtag(const std::string &etag) {
  const size_t open = etag.compare(0, 2, "W/") == 0 ? 2 : 0;
  if (etag.size() < open + 2 || etag[open] != '"' || etag.back() != '"') return false;
  for (size_t i = open + 1; i + 1 < etag.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(etag[i]);
    if (c <= 0x20 || c >= 0x7f || c == '"') return false;
  }
  return true;
}

// 405 or 501 to a MOVE of the temporary the server has just stored: it has
// no MOVE here, unless its "Allow" answer lists MOVE (then the refusal was
// about this request).
bool MoveMethodRefused(const CURLResponse &r) {
  if (r.code != CURLE_OK || (r.status != 405 && r.status != 501)) return false;
  const std::string allow = ResponseHeader(r.HeaderText(), "Allow");
  size_t from = 0;
  while (from < allow.size()) {
    size_t end = allow.find(',', from);
    if (end == std::string::npos) end = allow.size();
    std::string method = allow.substr(from, end - from);
    method.erase(0, method.find_first_not_of(" \t"));
    method.erase(method.find_last_not_of(" \t") + 1);
    if (strcasecmp(method.c_str(), "MOVE") == 0) return false;
    from = end + 1;
  }
  return true;
}

}  // namespace

int Protocol::RefuseFolderName(const std::string &id, char **extra) {
  const std::string why =
      "a folder holds the name \"" + PrintableName(id) + "\"; a file cannot replace it";
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %s", "Protocol::Upload", why.c_str());
  SetErrorText(why, extra);
  return FILE_WRITE_FAILED;
}

int Protocol::LookAtName(const std::string &id, NameHolder *holder, char **extra) {
  *holder = NameHolder();
  ClearErrorText(extra);  // the look's own outcome replaces an earlier request's
  const CURLResponse response = Propfind(id, authMask.load(), "0", nullptr, true);
  if (response.code == CURLE_OK && response.status == 404) return SUCCESS;
  if (Refused(response)) {
    FillErrorText(response, extra);
    return ACCESS_DENIED;
  }
  std::vector<_FS_FILE_V2> records;
  MultistatusExtras extras;
  const bool read =
      Succeeded(response) &&
      ParseMultistatus(response.body.get(), response.bodyLength, Snapshot().location.basePath,
                       FrameLogger(), &records, &extras) == MultistatusResult::kOk;
  if (!read) {
    const std::string why = "what the name \"" + PrintableName(id) + "\" holds cannot be read (" +
                            (Succeeded(response) ? "no multistatus answer" : FailureText(response)) +
                            ")";
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %s", "Protocol::Upload", why.c_str());
    SetErrorText(why, extra);
    return FILE_WRITE_FAILED;
  }
  if (records.empty()) return SUCCESS;  // an answer about nothing there
  holder->kind = records.back().IsFolder() ? NameHolder::kFolder : NameHolder::kFile;
  if (holder->kind == NameHolder::kFile && UsableEtag(extras.etags.back()))
    holder->etag = extras.etags.back();
  return SUCCESS;
}

int Protocol::MoveOverName(const std::string &tempId, const std::string &targetId,
                           bool fileExpected, char **extra) {
  NameHolder seen;
  bool looked = false, conditioned = false;
  for (int attempt = 0; attempt < kMoveTries; ++attempt) {
    if (fileExpected || attempt > 0) {
      NameHolder now;
      const int rc = LookAtName(targetId, &now, extra);
      if (rc != SUCCESS) return rc;
      if (now.kind == NameHolder::kFolder) return RefuseFolderName(targetId, extra);
      if (conditioned && now.kind == NameHolder::kFile && now.etag == seen.etag &&
          destinationConditions.exchange(false))
        FRAME_LOG(LOG_WARNING,
                  "[PROTOCOL  ] %s the server refused a MOVE whose destination condition holds; "
                  "files are replaced without one: [%s]",
                  "Protocol::Upload", targetId.c_str());
      seen = now;
      looked = true;
    }
    MoveCondition how;
    how.overwrite = looked && seen.kind == NameHolder::kFile ? MoveCondition::kReplace
                                                              : MoveCondition::kNever;
    if (how.overwrite == MoveCondition::kReplace && destinationConditions.load())
      how.destinationEtag = seen.etag;
    conditioned = !how.destinationEtag.empty();
    ClearErrorText(extra);
    const CURLResponse response = SendMove(tempId, targetId, how, extra);
    if (Refused(response)) return ACCESS_DENIED;
    if (Succeeded(response)) return SUCCESS;
    if (response.code == CURLE_OK && response.status == 412) continue;  // the name changed
    if (MoveMethodRefused(response)) {
      if (moveWorks.exchange(false))
        FRAME_LOG(LOG_WARNING,
                  "[PROTOCOL  ] %s the server refuses MOVE (%d), uploading straight to the names",
                  "Protocol::Upload", response.status);
      SetErrorText("the server refuses MOVE; the file is sent again straight to its name", extra);
      return RETRY_UPLOAD;
    }
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s src: [%s] , target: [%s] exec error: [%d, %d]",
              "Protocol::Upload", tempId.c_str(), targetId.c_str(),
              static_cast<int>(response.code), response.status);
    // Servers that keep a folder from a MOVE onto its name answer 409
    // (nginx): the reason says so when a folder is what stands there.
    NameHolder now;
    char *lookText = nullptr;
    const bool folder = LookAtName(targetId, &now, &lookText) == SUCCESS &&
                        now.kind == NameHolder::kFolder;
    free(lookText);
    if (folder) return RefuseFolderName(targetId, extra);
    return FILE_WRITE_FAILED;
  }
  const std::string why = "what the name \"" + PrintableName(targetId) +
                          "\" holds kept changing while the upload was moved to it";
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %s", "Protocol::Upload", why.c_str());
  SetErrorText(why, extra);
  return FILE_WRITE_FAILED;
}

}  // namespace webdav
