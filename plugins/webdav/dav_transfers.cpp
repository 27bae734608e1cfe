// Downloads (GET, with "Range" unless of the whole file) and uploads (PUT
// to a temporary name, then MOVE over the file's name) through the
// file-server plug-ins' transfer callbacks.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"
#include "plugins/ftp/transfers/file_transfers.h"
#include "plugins/frame/url_path.h"
#include "plugins/webdav/dav_protocol.h"
#include "plugins/webdav/dav_request.h"
#include "plugins/webdav/dav_temporaries.h"
#include "plugins/webdav/error_text.h"

namespace webdav {
namespace {

std::string Text(const char *id) { return id ? id : ""; }

// libcurl may ask to send the body again (a Digest challenge, a reused
// connection that closed): only while nothing was taken from the source,
// whose pipe cannot go back to an earlier offset.
int RewindUntouched(void *context, curl_off_t offset, int origin) {
  const _UPLOADCTX *upload = static_cast<const _UPLOADCTX *>(context);
  if (upload && origin == SEEK_SET && offset == 0 && upload->sent == 0) return CURL_SEEKFUNC_OK;
  return CURL_SEEKFUNC_CANTSEEK;
}

// The status check in front of the shared download callback: a whole-file
// 200 answer is taken only for a read from offset 0 (a server that ignores
// "Range" for a later offset answers 8 with nothing handed on).
struct RangeGuard {
  _RAWRITECTX *download = nullptr;
  CURL *easy = nullptr;
  uint64_t offset = 0;
  bool refused = false;
};

size_t OnGuardedReadData(char *data, size_t size, size_t count, void *context) {
  RangeGuard *guard = static_cast<RangeGuard *>(context);
  long status = 0;
  if (guard->offset > 0 && curl_easy_getinfo(guard->easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
      status == 200) {
    guard->refused = true;
    return 0;
  }
  return OnReadData(data, size, count, guard->download);
}

}  // namespace

int Protocol::Read(const char *id, uint64_t offset, uint64_t length,
                   std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) {
  return GuardedCall([&] {
    // A whole-file read goes to the server whatever length it asks, 0
    // included: a file listed empty may hold bytes by now.
    if (static_cast<int64_t>(length) < 0 || NothingToRead(sink, offset, length)) return static_cast<int>(SUCCESS);
    if (!id || !*id) {
      // Nothing names a file: no empty read may stand for one.
      SetErrorText("no file was named to read", extra);
      return static_cast<int>(INVALID_PARAMETER);
    }
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s [%s] offset %lld, length %lld", "Protocol::Read", id,
              static_cast<long long>(offset), static_cast<long long>(length));
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    const Settings s = Snapshot();
    DavRequest request(s, "", id);
    CURLLogger &http = request.Http();
    // A whole-file read asks no range: the server sends the file as long as
    // it is (a link lighttpd lists with its own length comes whole).
    if (!WholeFileRead(sink, offset)) {
      char range[64];
      snprintf(range, sizeof range, "bytes=%" PRIu64 "-%" PRIu64, offset, offset + length - 1);
      http.SetHeader("Range", range);
    }
    // A compressed answer's ranges would be ranges of the compressed bytes,
    // and its length not the file's.
    http.SetHeader("Accept-Encoding", "identity");
    http.SetSpeedLimit(s.speedLimit);
    std::unique_ptr<_RAWRITECTX> context =
        NewReadContext(offset, length, handle, sink, request.Easy(), true);
    RangeGuard guard;
    guard.download = context.get();
    guard.easy = request.Easy();
    guard.offset = offset;
    request.ApplySettings(s, authMask.load());
    const CURLResponse response = http.Perform(OnGuardedReadData, &guard);
    FillErrorText(response, extra);
    if (response.code == CURLE_OK && (response.status == 401 || response.status == 403))
      return static_cast<int>(ACCESS_DENIED);
    if (guard.refused) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , whole file answered to a range from %llu",
                "Protocol::Read", id, static_cast<unsigned long long>(offset));
      SetErrorText("the server sent the whole file where a part of it was asked for", extra);
      return static_cast<int>(FILE_READ_FAILED);
    }
    const int outcome = ReadOutcome("Protocol::Read", *context, response.code, http);
    if (outcome != SUCCESS) {
      // (A file of another length than asked, or a part of it, was logged as such.)
      if (context->otherLength < 0 && context->past == 0 && context->notWhole.empty())
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]", "Protocol::Read", id,
                  response.status);
      UsePendingFailureText(extra);  // a short body of a 206 says so, not "206 Partial Content"
    }
    return outcome;
  });
}

int Protocol::PutOnce(const Settings &s, const std::string &path,
                      const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                      _FS_FILE_V2 *file, char **extra, bool *resend, bool *started) {
  *resend = false;
  DavRequest request(s, "PUT", path);
  CURLLogger &http = request.Http();
  http.SetSpeedLimit(s.speedLimit);
  http.SetUploadSize(file->size);
  http.SetHeader("Content-Type", "");
  const bool expect = sendExpect.load();
  if (!expect) http.SetHeader("Expect", "");
  _UPLOADCTX upload(handle, source, static_cast<uint64_t>(file->size), request.Easy());
  http.SetSeekFunction(RewindUntouched, &upload);
  request.ApplySettings(s, authMask.load());
  const CURLResponse response = http.PerformUpload(OnUploadData, &upload, file->size);
  // Bytes went out and no answer of the server ended the request (the
  // connection cut, the body asked again): the server may still hold, or go
  // on writing, what reached it.
  if (upload.sent > 0 && response.code != CURLE_OK) *started = true;
  ClearErrorText(extra);
  FillErrorText(response, extra);

  if (expect && response.code == CURLE_OK && response.status == 417) {
    sendExpect.store(false);
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s http 417 error, retry without Expect. upath: [%s] ",
              "Protocol::Upload", path.c_str());
    if (upload.sent == 0) {
      *resend = true;
      return SUCCESS;
    }
    return RETRY_UPLOAD;
  }
  if (response.status == 401 || response.status == 403) return ACCESS_DENIED;
  if (response.code == CURLE_SEND_FAIL_REWIND) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s upath: [%s] , body asked again after %llu bytes",
              "Protocol::Upload", path.c_str(), static_cast<unsigned long long>(upload.sent));
    return RETRY_UPLOAD;
  }
  const int outcome = UploadOutcome("Protocol::Upload", upload, response.code, http);
  // So too where this side failed (the source, a cancel) under an answer.
  if (upload.sent > 0 && outcome != SUCCESS) *started = true;
  if (outcome == SUCCESS && response.status >= 200 && response.status < 300) return SUCCESS;
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s upath: [%s] , code :[%d], exec error: [%d]",
            "Protocol::Upload", path.c_str(), static_cast<int>(response.code), response.status);
  if (AnsweredFailure(response)) {
    // The server's answer says why, whatever went out of the body: one it
    // refused before reading (as into a folder it cannot write) was never
    // sent.
    DropPendingFailureText();
    SetErrorText(AnswerText(response), extra);
  } else if (outcome != SUCCESS) {
    // A transfer that failed on this side says why, also under a reply that
    // succeeded ("201 Created" to a body cut short).
    UsePendingFailureText(extra);
  }
  return outcome == SUCCESS ? static_cast<int>(FILE_WRITE_FAILED) : outcome;
}

int Protocol::PutBody(const std::string &path, const std::shared_ptr<_FS_HANDLE> &handle,
                      ICacheIO *source, _FS_FILE_V2 *file, char **extra, bool *started) {
  const Settings s = Snapshot();
  bool resend = false;
  *started = false;
  int rc = PutOnce(s, path, handle, source, file, extra, &resend, started);
  if (resend) rc = PutOnce(s, path, handle, source, file, extra, &resend, started);
  return resend ? static_cast<int>(FILE_WRITE_FAILED) : rc;
}

int Protocol::StoredRecord(const std::string &id, int64_t size, _FS_FILE_V2 *stored,
                           char **extra) {
  stored->attr = FS_ATTR_FILE;
  const int rc = ReadBack(id, false, "stored file", stored, extra);
  if (rc != SUCCESS) return rc;
  if (stored->IsFolder()) return RefuseFolderName(id, extra);
  if (stored->size == size) return SUCCESS;
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] stored %lld of %lld bytes", "Protocol::Upload",
            id.c_str(), static_cast<long long>(stored->size), static_cast<long long>(size));
  SetErrorText("the server stored " + std::to_string(stored->size) + " of " +
                   std::to_string(size) + " bytes",
               extra);
  return FILE_WRITE_FAILED;
}

int Protocol::UploadThroughTemporary(const char *parent, const std::string &targetId,
                                     const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                                     _FS_FILE_V2 *file, _FS_FILE_V2 *stored, char **extra) {
  // The body goes to a temporary name beside the file and replaces it only
  // once whole: a cut upload (the server or this program gone) never leaves
  // part of a file, or no file, where the old one was, on servers that write
  // a body straight into its name too.
  // A folder that keeps temporaries of ours whose removal the server
  // refused gets no new one, which would stay as well: the body goes under
  // one of those, one upload at a time.
  const std::string folder = Text(parent);
  const KeptNameLease kept(
      keptNames,
      keptNames.Lend(
          [&] {
            return cutAttempts.Refused(
                [&](const std::string &temporary) { return IsChildId(temporary, folder); });
          },
          ftp::TargetNameHash(file->filename), [&] { return handle && handle->Cancelled(); }));
  if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
  // Learned while it waited for one.
  if (!moveWorks.load()) return UploadStraight(targetId, handle, source, file, stored, extra);
  const std::string tempId =
      kept.Name().empty() ? ChildId(parent, ftp::TemporaryName(file->filename)) : kept.Name();
  const std::string tempName = ftp::LastName(tempId);
  if (!kept.Name().empty())
    FRAME_LOG(LOG_WARNING,
              "[PROTOCOL  ] %s the body goes under a temporary of ours its folder would not let "
              "go: [%s]",
              "Protocol::Upload", tempId.c_str());
  bool started = false;
  int rc = PutBody(tempId, handle, source, file, extra, &started);
  // Cut or failed while its bytes were on the way.
  const bool cut = rc != SUCCESS && started;
  if (rc == SUCCESS) rc = StoredRecord(tempId, file->size, stored, extra);
  // A listing showed a file under the name: it is looked at before the MOVE.
  if (rc == SUCCESS) rc = MoveOverName(tempId, targetId, !file->id.empty(), extra);
  if (rc != SUCCESS) {
    DiscardTemporary(folder, tempId, cut);
    return rc;
  }
  // Moved over the name: nothing of ours is left under it.
  if (!kept.Name().empty()) cutAttempts.Forget(tempId);
  rc = StoredRecord(targetId, file->size, stored, extra);
  // A folder that appeared under the name by the MOVE: some servers
  // (lighttpd) move a file onto a folder's name into the folder.
  if (rc != SUCCESS && stored->IsFolder())
    DiscardTemporary(targetId, ChildId(targetId.c_str(), tempName));
  return rc;
}

int Protocol::UploadStraight(const std::string &targetId, const std::shared_ptr<_FS_HANDLE> &handle,
                             ICacheIO *source, _FS_FILE_V2 *file, _FS_FILE_V2 *stored,
                             char **extra) {
  NameHolder holder;
  int rc = LookAtName(targetId, &holder, extra);
  if (rc == SUCCESS && holder.kind == NameHolder::kFolder) rc = RefuseFolderName(targetId, extra);
  bool started = false;
  if (rc == SUCCESS) rc = PutBody(targetId, handle, source, file, extra, &started);
  if (rc == SUCCESS) rc = StoredRecord(targetId, file->size, stored, extra);
  return rc;
}

int Protocol::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                     _FS_FILE_V2 *file, int, char **extra) {
  return GuardedCall([&] {
    if (extra) *extra = nullptr;
    if (!file) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], name [%s]", "Protocol::Upload",
              Text(parent).c_str(), file->filename.c_str());
    std::string why;
    if (!IsStorableName(file->filename, &why)) {
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s name [%s] refused: %s", "Protocol::Upload",
                file->filename.c_str(), why.c_str());
      SetErrorText(why, extra);
      return static_cast<int>(INVALID_NAME);
    }
    if (file->size < 0) return static_cast<int>(INVALID_PARAMETER);
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    const std::string targetId = ChildId(parent, file->filename);
    _FS_FILE_V2 stored;
    int rc = IsDoubtfulName(file->filename) ? CheckDoubtfulName(targetId, file->filename, extra)
                                            : static_cast<int>(SUCCESS);
    if (rc != SUCCESS) return rc;
    rc = moveWorks.load() ? UploadThroughTemporary(parent, targetId, handle, source, file, &stored, extra)
                          : UploadStraight(targetId, handle, source, file, &stored, extra);
    if (rc != SUCCESS) return rc;
    file->id = stored.id;
    file->attr = FS_ATTR_FILE;
    file->size = stored.size;
    file->crtime = stored.crtime;
    file->lasttime = stored.lasttime;
    file->modtime = stored.modtime;
    return static_cast<int>(SUCCESS);
  });
}

}  // namespace webdav
