// Upload through the service's resumable upload (a start request that
// answers the session URL, then one data request with the whole content),
// and SetFileTime. The host's pipe cannot rewind: an attempt of the data
// request is repeated in place only while nothing was taken from it;
// otherwise the host is asked to start the file again (13).
//
// The service makes a new item for every new file it is sent, even one of a
// name the folder already holds. A data request whose reply is cut may have
// stored its file all the same: the next upload of that name into that
// folder first looks for the item that attempt made (of that name, made
// since it started, holding exactly the bytes it sent) and sends its content
// there, so one file never becomes two items, and an item of that name made
// by anyone else is never written.
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "common/iso_time.h"
#include "common/text.h"
#include "plugins/fennick/content_digest.h"
#include "plugins/fennick/fennick.h"
#include "plugins/fennick/fennick_about.h"
#include "plugins/fennick/fennick_api.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/dates/approx_date.h"
#include "plugins/frame/file_list.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/response_headers.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/url_path.h"

namespace {

const char *const kOp = "FennickDrive::Upload";

// The last piece of the name split at every "." (an empty last piece is
// dropped; the whole name when it has none), lower-cased.
std::string Extension(const std::string &name) {
  static const std::regex kDot("\\.");
  const std::vector<std::string> pieces = RegexSplit(name, kDot);
  std::string ext = pieces.empty() ? std::string() : pieces.back();
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string UnseenKey(const std::string &folder, const std::string &name) { return folder + "\n" + name; }

// The service's clock from a reply's "Date" header; this computer's when the
// header is missing or unreadable.
int64_t ServiceTime(const CURLResponse &r) {
  const std::string date = ResponseHeader(r.HeaderText(), "Date");
  ApproxTime when;
  int zone = 0;
  if (!date.empty() && ParseExactDate(date, &when, &zone) == 0) return when.seconds;
  return static_cast<int64_t>(time(nullptr));
}

}  // namespace

int FennickDrive::FindStoredItem(const std::string &folder, const std::string &name,
                                 const UnseenUpload &attempt, std::string *id) {
  id->clear();
  FileList list;
  char *why = nullptr;
  const int rc = GetFileList(folder.c_str(), &list, &why);
  const std::string reason = why ? why : "";
  FreeMem(why);
  if (rc != SUCCESS) {
    NoteFailureText("the folder cannot be listed to find an earlier attempt's file: " + reason);
    return rc;
  }
  std::vector<std::string> holding;  // items holding exactly the bytes the attempt sent
  for (const auto &entry : list.Entries()) {
    if (entry->IsFolder() || entry->filename != name || !entry->data) continue;
    if (entry->size < 0 || static_cast<uint64_t>(entry->size) != attempt.size) continue;
    bool inFolder = false;
    for (const std::string &p : entry->parents) inFolder |= p == folder;
    if (!inFolder) continue;
    // Made at or after the second the attempt started (the service's times
    // have milliseconds, its "Date" header whole seconds): an item of that
    // name from before is never taken for it.
    if (IsoTimeToUnix(entry->crtime) < attempt.since) continue;
    // Another client's item of that name and second is told apart by what it holds.
    auto handle = std::make_shared<_FS_HANDLE>();
    handle->state = FS_STATE_DOWNLOAD;
    handle->data = entry->data.get();
    DownloadDigest held;
    char *readWhy = nullptr;
    const int read = Read(entry->id.c_str(), 0, attempt.size, handle, &held, &readWhy);
    const std::string readReason = readWhy ? readWhy : "";
    FreeMem(readWhy);
    if (read != SUCCESS) {
      NoteFailureText("an item that an earlier attempt may have stored cannot be read: " + readReason);
      return FILE_WRITE_FAILED;
    }
    if (held.Whole(attempt.size) && held.Digest() == attempt.digest) holding.push_back(entry->id);
  }
  if (holding.size() > 1) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s [%s] %zu items hold what the earlier attempt sent", kOp, name.c_str(),
              holding.size());
    NoteFailureText(std::to_string(holding.size()) + " items of this name, made since an earlier attempt started, "
                    "hold the bytes it sent: which one it stored cannot be told");
    return FILE_WRITE_FAILED;
  }
  if (!holding.empty()) *id = holding.front();
  return SUCCESS;
}

int FennickDrive::StartUpload(const FennickSession &s, bool *reauthorised, const std::string &parent,
                              const _FS_FILE_V2 &file, const std::string &replaceId,
                              const std::shared_ptr<_FS_HANDLE> &handle, std::string *sessionUrl,
                              int64_t *serviceTime) {
  JsonObject body;
  JsonObject parents;
  parents.Node() = Json::Value(Json::arrayValue);
  JsonObject entry;
  entry.Set("id", parent);
  parents.Append(entry);
  body.Set("parents", parents);
  body.Set("title", file.filename);
  const auto type = extensions.find(Extension(file.filename));
  if (type != extensions.end()) body.Set("mimeType", type->second);
  const std::string text = body.ToString();

  Plan plan;
  plan.op = kOp;
  plan.onTransport = [](const CURLResponse &r, FennickCURL &h) {
    LogCurlFailure(kOp, h.GetLastURL(), r);
    return static_cast<int>(FILE_WRITE_FAILED);
  };
  plan.exhausted = FILE_WRITE_FAILED;
  plan.stopped = [&] { return handle && handle->Cancelled(); };
  plan.onSuccess = [&](const CURLResponse &r, FennickCURL &) {
    *sessionUrl = ResponseHeader(r.HeaderText(), "Location");
    *serviceTime = ServiceTime(r);
    if (sessionUrl->empty()) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s the start reply names no upload session", kOp);
      NoteFailureText("the service named no upload address");
      return static_cast<int>(FILE_WRITE_FAILED);
    }
    return static_cast<int>(SUCCESS);
  };
  return Request(plan, s.bearer, reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
    std::string url = ApiUrl("/upload/drive/v2/files");
    if (!replaceId.empty()) {
      url += "/" + replaceId;
      h.SetMethod("PUT");
    }
    h.SetURL(url.c_str());
    h.SetHeader("X-Upload-Content-Length", file.size);
    h.SetHeader("Content-Type", kFennickJsonType);
    h.SetParam("uploadType", "resumable");
    b.Apply(&h);
    return h.PerformString(text);
  });
}

int FennickDrive::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                         _FS_FILE_V2 *file, int, char **extra) {
  return WithFailureText(extra, [&] {
    if (!file || !source) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s [%s] name [%s]", kOp, parent ? parent : "(root)",
              file->filename.c_str());
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    if (file->size < 0 || file->filename.empty()) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    const std::string folder = FolderOrRoot(parent, *s);
    if (!AcceptItemId(kOp, folder.c_str())) return static_cast<int>(INVALID_NAME);
    if (!file->id.empty() && !AcceptItemId(kOp, file->id.c_str())) return static_cast<int>(INVALID_NAME);

    // A new file that an earlier attempt may have stored unseen goes into
    // the item that attempt made (found by what it holds), not beside it.
    const std::string unseenKey = UnseenKey(folder, file->filename);
    std::string replaceId = file->id;
    UnseenUpload unseen;
    bool haveUnseen = false;
    if (replaceId.empty()) {
      std::lock_guard<std::mutex> lock(unseenMutex);
      const auto found = unseenUploads.find(unseenKey);
      haveUnseen = found != unseenUploads.end();
      if (haveUnseen) unseen = found->second;
    }
    if (haveUnseen && !unseen.storedId.empty()) {
      replaceId = unseen.storedId;
    } else if (haveUnseen) {
      const int rc = FindStoredItem(folder, file->filename, unseen, &replaceId);
      if (rc != SUCCESS) return static_cast<int>(FILE_WRITE_FAILED);
      if (!replaceId.empty()) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s [%s] an earlier attempt stored item [%s]: its content is sent there",
                  kOp, file->filename.c_str(), replaceId.c_str());
        std::lock_guard<std::mutex> lock(unseenMutex);
        unseenUploads[unseenKey].storedId = replaceId;
      }
    }

    bool reauthorised = false;
    std::string sessionUrl;
    int64_t startedAt = 0;
    const int started =
        StartUpload(*s, &reauthorised, folder, *file, replaceId, handle, &sessionUrl, &startedAt);
    if (started != SUCCESS) return started;
    // The sign-in goes to the service's own hosts only; elsewhere the session
    // address goes bare.
    const HandedAddress where = CheckHandedAddress(kOp, "an upload address", sessionUrl, OwnHosts());
    if (where == HandedAddress::kNoAddress) return static_cast<int>(FILE_WRITE_FAILED);
    const bool signedIn = where == HandedAddress::kOwnHost;
    std::unique_ptr<UploadReadContext> ctx;
    std::unique_ptr<UploadDigest> digest;
    // From here the service may store a new item whatever reaches us of its
    // reply: what this attempt sent tells that item later.
    auto mayBeStored = [&] {
      if (!replaceId.empty()) return;  // new content of a known item: never a second one
      UnseenUpload attempt;
      attempt.since = startedAt;
      attempt.size = ctx->sent;
      attempt.digest = digest->Digest();
      std::lock_guard<std::mutex> lock(unseenMutex);
      unseenUploads[unseenKey] = attempt;
    };
    const std::string logUrl = UrlWithoutQuery(sessionUrl);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s session [%s]", kOp, logUrl.c_str());

    const uint64_t size = static_cast<uint64_t>(file->size);
    Plan plan;
    plan.op = kOp;
    plan.exhausted = FILE_WRITE_FAILED;
    plan.withoutSignIn = !signedIn;
    plan.stopped = [&] { return handle && handle->Cancelled(); };
    plan.onTransport = [&](const CURLResponse &r, FennickCURL &) {
      // What the read side saw is the reason, not libcurl's "aborted".
      const int side = UploadSideOutcome(kOp, *ctx, true, logUrl);
      if (side == READ_CANCELED) return static_cast<int>(READ_CANCELED);
      if (side != SUCCESS) return static_cast<int>(FILE_WRITE_FAILED);
      LogCurlFailure(kOp, logUrl, r);
      if (ctx->sent == size) mayBeStored();  // all bytes went: the reply may be what was lost
      if (extra) {
        const std::string error = r.error.empty() ? std::string(curl_easy_strerror(r.code)) : r.error;
        *extra = strdup(error.c_str());
      }
      return static_cast<int>(FILE_WRITE_FAILED);
    };
    plan.onSuccess = [&](const CURLResponse &r, FennickCURL &) {
      mayBeStored();  // until its reply is read whole
      if (ctx->sent != size) {
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s sent %llu of %llu bytes : %s", kOp,
                  static_cast<unsigned long long>(ctx->sent), static_cast<unsigned long long>(size),
                  logUrl.c_str());
        NoteFailureText("the service took the file before all its bytes were sent");
        return static_cast<int>(FILE_WRITE_FAILED);
      }
      const std::string text = r.BodyText();
      JsonObject reply(text.data(), static_cast<int>(text.size()));
      _FS_FILE_V2 stored = *file;
      FillData(reply, &stored);
      *file = stored;
      std::lock_guard<std::mutex> lock(unseenMutex);
      unseenUploads.erase(unseenKey);
      return static_cast<int>(SUCCESS);
    };
    plan.beforeRepeat = [&] {
      if (!ctx || ctx->sent == 0) return -1;
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s %llu bytes already taken: the file starts again", kOp,
                static_cast<unsigned long long>(ctx->sent));
      return static_cast<int>(RETRY_UPLOAD);
    };
    return Request(plan, s->bearer, &reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
      h.SetURL(sessionUrl.c_str());
      h.SetParam("fields", kFennickItemFields);
      // The bearer, but not the client id parameter.
      if (signedIn && b.HasAuthorization()) h.SetHeader("Authorization", b.Authorization());
      if (handle) handle->reserved = 0;
      h.SetSpeedLimit(SpeedLimit());
      h.SetUploadSize(file->size);
      ctx = std::make_unique<UploadReadContext>(handle, source, size, h.GetHandle());
      digest = std::make_unique<UploadDigest>(ctx.get());
      return h.PerformPut(UploadDigest::Read, digest.get(), size);
    });
  });
}

int FennickDrive::SetFileTime(const char *id, std::string crtime, std::string, std::string modtime,
                              _FS_FILE_V2 *out, char **extra) {
  return WithFailureText(extra, [&] {
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    if (!AcceptItemId("FennickDrive::SetFileTime", id)) return static_cast<int>(INVALID_NAME);
    JsonObject body;
    if (!crtime.empty()) body.Set("createdDate", crtime);
    if (!modtime.empty()) body.Set("modifiedDate", modtime);
    return PatchItem("FennickDrive::SetFileTime", id, body,
                     {{"fields", kFennickItemFields}, {"setModifiedDate", "true"}}, out);
  });
}
