// Listing, item records, folders, moves and deletes: PROPFIND, MKCOL, MOVE
// and DELETE through the request frame.
#include <cstdlib>
#include <map>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/iso_time.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/leftover_report.h"
#include "plugins/frame/response_headers.h"
#include "plugins/frame/url_path.h"
#include "plugins/webdav/dav_protocol.h"
#include "plugins/webdav/dav_request.h"
#include "plugins/webdav/dav_temporaries.h"
#include "plugins/webdav/error_text.h"
#include "plugins/webdav/multistatus.h"

namespace webdav {
namespace {

// The request body of every PROPFIND.
constexpr const char kPropfindBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
    "<D:resourcetype /><D:getcontentlength /><D:creationdate /><D:lastaccessed />"
    "<D:getlastmodified />"
    "</D:prop></D:propfind>";

// The body of the PROPFIND that asks what holds an upload's name.
constexpr const char kHolderBody[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
    "<D:resourcetype /><D:getetag />"
    "</D:prop></D:propfind>";

// Only 401 and 403 count as a refusal. Callers test this before Succeeded, so a refused request
// answers ACCESS_DENIED rather than a plain failure.
bool Refused(const CURLResponse &r) { return r.status == 401 || r.status == 403; }
// A success needs both a completed transfer and a status from 1 to 299. The status > 0 test rules
// out a reply that carries no status.
bool Succeeded(const CURLResponse &r) { return r.code == CURLE_OK && r.status > 0 && r.status < 300; }

// The one method offered, or CURLAUTH_ANY when none or several were.
uint32_t SingleMethod(unsigned long offered) {
  // A method is named only when exactly one of these single bits is set. For example, 1 (Basic)
  // returns 1, while 3 (Basic and Digest) or 0 (none) falls to the default and is logged, giving
  // CURLAUTH_ANY so that libcurl negotiates.
  switch (offered) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 0x80000000UL:
      return static_cast<uint32_t>(offered);
    default:
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Got auth type but not support", "Protocol::do_propfind");
      return static_cast<uint32_t>(CURLAUTH_ANY);
  }
}

// A null id becomes "", which is the root folder's id.
std::string Text(const char *id) { return id ? id : ""; }

// What a failed folder listing tells the host: the server's word on the
// path where it gave one (not there: 18), none where no answer came or the
// server was too busy to give one (a time-out, a cut, 429, 503: a network
// error code, which the host never takes for a word on the path), 1 else.
int ListingFailure(const CURLResponse &r) {
  // Transport failures are answered first, each with a network code that the host never takes as a
  // word on the path. Only a completed transfer reaches the status switch below.
  switch (r.code) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      return SOCK_TIMEOUT;
    case CURLE_COULDNT_CONNECT:
      return SOCK_CONNECTION_REFUSED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return SOCK_HOST_NOT_FOUND;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return SOCK_REMOTE_HOST_CLOSED;
    default:
      return SOCK_NETWORK_ERROR;
  }
  // 404 and 410 say the path is absent. The busy or in-transit statuses give SOCK_TEMPORARY_ERROR;
  // for example, 503 gives SOCK_TEMPORARY_ERROR, while 500 gives FAILED.
  switch (r.status) {
    case 404:
    case 410:
      return PATH_NOT_FOUND;
    case 408:
    case 421:
    case 425:
    case 429:
    case 502:
    case 503:
    case 504:
      return SOCK_TEMPORARY_ERROR;
    default:
      return FAILED;
  }
}

// The server's clock when it answered ("Date"), 0 when it gave none.
int64_t ServerTime(const CURLResponse &r) {
  // curl_getdate returns -1 for text it cannot parse. That case and a missing header both end as
  // 0, which callers read as no server time.
  const std::string date = ResponseHeader(r.HeaderText(), "Date");
  const time_t seconds = date.empty() ? -1 : curl_getdate(date.c_str(), nullptr);
  return seconds > 0 ? static_cast<int64_t>(seconds) : 0;
}

}  // namespace

// Each call builds a fresh request on a settings snapshot. The headers are set before
// ApplySettings applies the snapshot with the allowed auth methods `mask`.
CURLResponse Protocol::Propfind(const std::string &path, uint32_t mask, const char *depth,
                                uint32_t *offered, bool etag) {
  const Settings s = Snapshot();
  DavRequest request(s, "PROPFIND", path);
  CURLLogger &http = request.Http();
  http.SetHeader("Depth", depth);
  if (s.gzip) http.SetHeader("Accept-encoding", "gzip");
  http.SetHeader("Content-Type", "text/xml");
  request.ApplySettings(s, mask);
  // The etag form asks only for the kind and entity tag, which is enough for the name-holder
  // checks.
  CURLResponse response = http.PerformString(etag ? kHolderBody : kPropfindBody);
  if (offered) {
    long avail = 0;
    // The offered methods are read from the easy handle after the request has run. With no handle,
    // or when getinfo fails, the caller gets CURLAUTH_ANY.
    if (!request.Easy() || curl_easy_getinfo(request.Easy(), CURLINFO_HTTPAUTH_AVAIL, &avail) != CURLE_OK) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed to get auth type", "Protocol::do_propfind");
      *offered = static_cast<uint32_t>(CURLAUTH_ANY);
    } else {
      *offered = SingleMethod(static_cast<unsigned long>(avail));
    }
  }
  return response;
}

int Protocol::ListRecords(const char *op, const std::string &path, const char *depth,
                          std::vector<_FS_FILE_V2> *records, char **extra, int64_t *serverNow,
                          MultistatusExtras *extras, bool listing) {
  // Uses the auth mask the object currently keeps and does not ask which methods the server
  // offers.
  const CURLResponse response = Propfind(path, authMask.load(), depth, nullptr);
  FillErrorText(response, extra);
  // The server time is filled in before any failure check, so a caller gets it even from an error
  // reply.
  if (serverNow) *serverNow = ServerTime(response);
  if (Refused(response)) return ACCESS_DENIED;
  if (!Succeeded(response)) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d, %d]", op, path.c_str(),
              static_cast<int>(response.code), response.status);
    // Listing callers get ListingFailure's code, so a time-out is not taken for a missing folder;
    // every other caller gets FAILED.
    return listing ? ListingFailure(response) : static_cast<int>(FAILED);
  }
  const MultistatusResult parsed =
      ParseMultistatus(response.body.get(), response.bodyLength, Snapshot().location.basePath,
                       FrameLogger(), records, extras);
  if (parsed != MultistatusResult::kOk) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , answer is %s", op, path.c_str(),
              parsed == MultistatusResult::kNotXml ? "not XML" : "not a multistatus");
    // The reply's status told success; the reason is what is wrong with its body.
    SetErrorText("the server's answer could not be read: " + UnreadableAnswerText(parsed), extra);
    // A 2xx reply with an unreadable body still fails, and *extra carries the parse problem rather
    // than the status.
    return FAILED;
  }
  return SUCCESS;
}

int Protocol::LookAtTemporary(const std::string &tempId, TemporaryLook *seen,
                              int64_t *serverNow) {
  *seen = TemporaryLook();
  // Asks at Depth 0 with no offered-method probe.
  const CURLResponse response = Propfind(tempId, authMask.load(), "0", nullptr);
  *serverNow = ServerTime(response);
  // *seen was reset above, so a 404 returns SUCCESS with present false, which is a definite
  // "nothing there". Any other failure, or a body that cannot be parsed, returns FAILED because
  // the answer does not tell.
  if (response.code == CURLE_OK && response.status == 404) return SUCCESS;
  std::vector<_FS_FILE_V2> records;
  if (!Succeeded(response) ||
      ParseMultistatus(response.body.get(), response.bodyLength, Snapshot().location.basePath,
                       FrameLogger(), &records, nullptr) != MultistatusResult::kOk)
    return FAILED;
  // A folder under the name is nobody's upload temporary.
  if (records.empty() || records.back().IsFolder()) return SUCCESS;
  seen->present = true;
  // An empty modtime gives 0, meaning the age is unknown; otherwise the ISO time is converted to
  // Unix seconds.
  seen->modified = records.back().modtime.empty() ? 0 : IsoTimeToUnix(records.back().modtime);
  seen->size = records.back().size;
  return SUCCESS;
}

int Protocol::ReadBack(const std::string &id, bool folder, const char *what, _FS_FILE_V2 *out,
                       char **extra) {
  // FileInfo gets a reason buffer of its own so that its text can be wrapped, for example "the new
  // folder cannot be read back (…)". free then releases it, and null is allowed there.
  char *why = nullptr;
  const int rc = FileInfo(id, folder, out, &why);
  if (rc != SUCCESS)
    SetErrorText("the " + std::string(what) + " cannot be read back (" + (why ? why : "") + ")",
                 extra);
  free(why);
  return rc;
}

int Protocol::GetFileList(const char *id, IFileList *list, char **extra) {
  return GuardedCall([&] {
    const std::string folder = Text(id);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", "Protocol::GetFileList", folder.c_str());
    std::vector<_FS_FILE_V2> records, temporaries;
    std::map<std::string, int64_t> listedTemporaries;  // id -> size
    int64_t listedAt = 0;
    MultistatusExtras extras;
    // Depth 1 on the folder's collection path. listing=true maps failures through ListingFailure,
    // and listedAt receives the server's Date for the staleness test of temporaries.
    const int rc = ListRecords("Protocol::GetFileList", CollectionPath(folder), "1", &records,
                               extra, &listedAt, &extras, true);
    if (rc != SUCCESS) return rc;
    // An answer naming only the folder, whose properties the server refused, fails here instead of
    // showing as an empty folder.
    const int unread = UnreadFolder(folder, records, extras, extra);
    if (unread != SUCCESS) return unread;
    for (const _FS_FILE_V2 &record : records) {
      if (record.id.empty() || record.id == folder) continue;  // the folder itself
      // This program's upload temporaries never reach the host. They are kept with their sizes for
      // the stale-removal and cut-attempt checks below.
      if (!record.IsFolder() && IsUploadTemporary(record.filename)) {
        temporaries.push_back(record);
        listedTemporaries[record.id] = record.size;
        continue;
      }
      if (list) list->Add(&record);
    }
    // Nothing else may bring the host back to this folder: told, it lists
    // the folder on a later run, which removes what stays once it can.
    if (RemoveStaleTemporaries(folder, temporaries, listedAt) && list)
      ReportLeftoverFolder(manager, InstanceId(), folder);
    // Cut attempts are checked only for a real host listing, using the sizes of the temporaries
    // this answer showed.
    if (list) CheckCutAttempts(folder, listedTemporaries);
    return static_cast<int>(SUCCESS);
  });
}

int Protocol::UnreadFolder(const std::string &folder, const std::vector<_FS_FILE_V2> &records,
                           const MultistatusExtras &extras, char **extra) {
  // A server that cannot read a folder may answer with the folder alone,
  // its properties refused: that is no empty folder. One child listed, and
  // the folder was read.
  for (const _FS_FILE_V2 &record : records)
    if (!record.id.empty() && record.id != folder) return SUCCESS;
  // No child came back. Only an unread entry naming this very folder makes that a failure; without
  // one the folder is truly empty.
  for (const MultistatusExtras::Unread &item : extras.unread) {
    if (item.id != folder) continue;
    const std::string why =
        "the folder cannot be read: the server gives none of its properties (" + item.status + ")";
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , %s", "Protocol::GetFileList", folder.c_str(),
              why.c_str());
    SetErrorText(why, extra);
    return FAILED;
  }
  return SUCCESS;
}

int Protocol::FileInfo(const std::string &id, bool folder, _FS_FILE_V2 *out, char **extra) {
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", "Protocol::GetFileInfo", id.c_str());
  std::vector<_FS_FILE_V2> records;
  // Folders and the root ("") are addressed in collection form, ending in "/". A file id is sent
  // exactly as given.
  const std::string path = folder || id.empty() ? CollectionPath(id) : id;
  const int rc = ListRecords("Protocol::GetFileInfo", path, "0", &records, extra);
  if (rc != SUCCESS) return rc;
  // A 2xx reply with no record is FILE_NOT_FOUND. A 404 never gets here, because ListRecords
  // answers it with FAILED.
  if (records.empty()) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , no record in the answer",
              "Protocol::GetFileInfo", id.c_str());
    SetErrorText("the server's answer holds no record of the item", extra);
    return FILE_NOT_FOUND;
  }
  // Only these seven fields are copied from the last record; every other field of *out keeps the
  // caller's value.
  if (out) {
    const _FS_FILE_V2 &record = records.back();
    out->crtime = record.crtime;
    out->modtime = record.modtime;
    out->lasttime = record.lasttime;
    out->filename = record.filename;
    out->size = record.size;
    out->attr = record.attr;
    out->id = record.id;
  }
  return SUCCESS;
}

int Protocol::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  return GuardedCall([&] {
    // Whether to address the item as a folder comes from the caller's out->attr. With out null,
    // the item is addressed as a file unless its id is the root.
    return FileInfo(Text(id), out && (out->attr & FS_ATTR_FOLDER) != 0, out, extra);
  });
}

int Protocol::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", "Protocol::CreateDirectoryW",
              Text(parent).c_str());
    // Both input checks return before any request is sent.
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    if (IsUnsafeItemName(entry->filename)) return static_cast<int>(INVALID_NAME);
    const std::string path = ChildId(parent, entry->filename);
    const Settings s = Snapshot();
    DavRequest request(s, "MKCOL", CollectionPath(path));
    request.ApplySettings(s, authMask.load());
    const CURLResponse response = request.Http().Perform();
    FillErrorText(response, extra);
    if (Refused(response)) return static_cast<int>(ACCESS_DENIED);
    // 405 is the answer to MKCOL of a name the server has: a folder there is
    // the folder asked for (nginx lists no dot folder, so the host asks
    // again on every run). Anything else there stays a failure.
    if (response.code == CURLE_OK && response.status == 405) {
      // The existing name is accepted only when it reads back as a folder; extra is null here, so
      // the MKCOL's error text stays. A file under the name, or a failed read, falls through and
      // answers FOLDER_CREATION_FAILED, because 405 is not a success.
      if (FileInfo(path, true, entry, nullptr) == SUCCESS && entry->IsFolder()) {
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s] , the folder exists",
                  "Protocol::CreateDirectoryW", path.c_str());
        return static_cast<int>(SUCCESS);
      }
    }
    if (!Succeeded(response)) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]",
                "Protocol::CreateDirectoryW", Text(parent).c_str(), response.status);
      return static_cast<int>(FOLDER_CREATION_FAILED);
    }
    // After a 2xx, the new folder is read into entry, so the result is FileInfo's result.
    return ReadBack(path, true, "new folder", entry, extra);
  });
}

int Protocol::DeletePath(const char *op, const std::string &path, char **extra, int *status) {
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", op, path.c_str());
  const Settings s = Snapshot();
  DavRequest request(s, "DELETE", path);
  request.ApplySettings(s, authMask.load());
  const CURLResponse response = request.Http().Perform();
  FillErrorText(response, extra);
  // *status holds the HTTP status only when the transfer completed, and 0 otherwise. This lets
  // callers tell a 404 or 410 apart from no answer at all.
  if (status) *status = response.code == CURLE_OK ? static_cast<int>(response.status) : 0;
  if (Refused(response)) return ACCESS_DENIED;
  if (!Succeeded(response)) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]", op, path.c_str(),
              response.status);
    return FAILED;
  }
  return SUCCESS;
}

int Protocol::Delete(const char *id, char **extra) {
  // A file's DELETE uses the id exactly as given.
  return GuardedCall([&] { return DeletePath("Protocol::Delete", Text(id), extra); });
}

int Protocol::DeleteDirectory(const char *id, char **extra) {
  return GuardedCall([&] {
    // A folder is deleted in its collection form, ending in "/".
    return DeletePath("Protocol::DeleteDirectory", CollectionPath(Text(id)), extra);
  });
}

CURLResponse Protocol::MoveRequest(const std::string &path, const std::string &destPath,
                                   bool fullUrl, const MoveCondition &how) {
  const Settings s = Snapshot();
  DavRequest request(s, "MOVE", path);
  const std::string url = BuildRequestUrl(s.location.baseUrl, destPath);
  // The Destination header carries either the whole URL or only its path part, depending on
  // `fullUrl`.
  const std::string destination = fullUrl ? url : UrlPathPart(url);
  request.Http().SetHeader("Destination", destination);
  // The Overwrite header is sent only when the condition is not kServerDefault: "T" for kReplace
  // and "F" for kNever.
  if (how.overwrite != MoveCondition::kServerDefault)
    request.Http().SetHeader("Overwrite", how.overwrite == MoveCondition::kReplace ? "T" : "F");
  // A list tagged with the destination applies to it alone: the server
  // replaces it only while it is still that file.
  if (how.overwrite == MoveCondition::kReplace && !how.destinationEtag.empty())
    request.Http().SetHeader("If", "<" + destination + "> ([" + how.destinationEtag + "])");
  // The settings are applied after the MOVE headers are set, as in every other request.
  request.ApplySettings(s, authMask.load());
  return request.Http().Perform();
}

CURLResponse Protocol::SendMove(const std::string &path, const std::string &destPath,
                                const MoveCondition &how, char **extra) {
  // The form is read once per call. Concurrent moves may each try the full URL before one of them
  // clears the flag.
  const bool fullUrl = fullUrlDestination.load();
  CURLResponse response = MoveRequest(path, destPath, fullUrl, how);
  FillErrorText(response, extra);
  if (response.code == CURLE_OK && response.status == 400 && fullUrl) {
    // Some servers take only the path form of "Destination"; once it works,
    // this object sends it from the start.
    response = MoveRequest(path, destPath, false, how);
    // The first reply's text is cleared so that *extra describes only the retry.
    ClearErrorText(extra);
    FillErrorText(response, extra);
    // The flag is cleared only when the path form succeeded; a retry that also fails keeps the
    // full-URL form.
    if (Succeeded(response)) fullUrlDestination.store(false);
  }
  return response;
}

int Protocol::MoveItem(const char *id, const char *target, bool folder, _FS_FILE_V2 *entry,
                       char **extra) {
  if (!entry) return INVALID_PARAMETER;
  if (IsUnsafeItemName(entry->filename)) return INVALID_NAME;
  // The destination is the child of target named entry->filename. Source and destination both take
  // the collection form when `folder` is set.
  const std::string dest = ChildId(target, entry->filename);
  const std::string path = folder ? CollectionPath(Text(id)) : Text(id);
  const std::string destPath = folder ? CollectionPath(dest) : dest;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s] target [%s], filename [%s]", "Protocol::_Move",
            Text(id).c_str(), Text(target).c_str(), entry->filename.c_str());
  // A default MoveCondition leaves Overwrite to the server and sends no entity-tag condition.
  const CURLResponse response = SendMove(path, destPath, MoveCondition(), extra);
  if (Refused(response)) return ACCESS_DENIED;
  if (!Succeeded(response)) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]", "Protocol::Move",
              Text(id).c_str(), response.status);
    return FAILED;
  }
  // The moved item is read back from its new id into entry.
  return ReadBack(dest, folder, "moved item", entry, extra);
}

int Protocol::Move(const char *id, const char *target, _FS_FILE_V2 *entry, char **extra) {
  return GuardedCall([&] {
    // Whether the item is a folder comes from entry->attr; a null entry is refused inside
    // MoveItem.
    return MoveItem(id, target, entry && (entry->attr & FS_ATTR_FOLDER) != 0, entry, extra);
  });
}

int Protocol::Rename(const char *id, const char *target, _FS_FILE_V2 *entry, char **extra) {
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s]", "Protocol::Rename",
              Text(id).c_str(), Text(target).c_str(), entry ? entry->filename.c_str() : "");
    // Rename runs the same MOVE as Move, into `target` under entry->filename.
    return MoveItem(id, target, entry && (entry->attr & FS_ATTR_FOLDER) != 0, entry, extra);
  });
}

int Protocol::MoveDir(const char *id, const char *target, _FS_FILE_V2 *entry, char **extra) {
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s] file->filename[%s]",
              "Protocol::MoveDir", Text(id).c_str(), Text(target).c_str(),
              entry ? entry->filename.c_str() : "");
    // MoveDir always addresses both ends as folders, whatever entry->attr says.
    return MoveItem(id, target, true, entry, extra);
  });
}

}  // namespace webdav
