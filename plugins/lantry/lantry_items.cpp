// Lantry metadata and file operations: listing, item information, rename,
// move, new folders, delete, and ranged reads.
#include <vector>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/url_path.h"
#include "plugins/lantry/lantry.h"
#include "plugins/lantry/lantry_hosts.h"
#include "plugins/lantry/lantry_paths.h"
#include "plugins/lantry/modified_time.h"

namespace {

// The endpoint is resolved on each call through CloudEndpoint, so the QF_CLOUD_ENDPOINTS override
// of the API host applies.
std::string Api(const std::string &path) { return CloudEndpoint(kLantryApiKey, kLantryApiHost) + path; }

// The id, or the root for null; "" (refused, logged) when it is unsafe.
std::string CheckedId(const char *op, const char *id) { return CheckedItemId(op, id, "/", IsSafeLantryId); }

// True for a usable name; an unsafe one is logged with the operation and refused.
bool CheckedName(const char *op, const std::string &name) {
  if (!IsUnsafeItemName(name)) return true;
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused name [%s]", op, name.c_str());
  return false;
}

}  // namespace

// The item is an already escaped id, appended as it stands, so "/Docs/a%20b.txt" asks
// "/1/metadata/auto/Docs/a%20b.txt".
int Lantry::Metadata(const char *op, const TokenSession &s, const std::string &item, bool list,
                     CURLResponse *reply) const {
  // A lookup changes nothing: one answered busy, or cut, is asked again.
  BusyRetry busy(op, Waits());
  return Send(
      op, *s.bearer,
      [&](CloudCURL &h) {
        h.SetURL(Api("/1/metadata/auto" + item).c_str());
        // file_limit is sent only for listings, since only those carry entries.
        if (list) h.SetParam("file_limit", kFileLimit);
        h.SetParam("list", list ? "true" : "false");
        h.SetParam("include_deleted", "false");
        h.SetParam("locale", "English");
        h.SetParam("include_media_info", "false");
      },
      [](CloudCURL &h) { return h.Perform(); }, reply, &busy);
}

// The required members are all read before the record is written, so a missing one that throws
// leaves *record as it was.
void LantryFillData(const JsonObject &metadata, _FS_FILE_V2 *record) {
  const std::string path = metadata.Get("/path").AsString();
  const bool folder = metadata.Get("/is_dir").AsBool();
  // A folder's "bytes" is never read, so a folder need not have one.
  const int64_t size = folder ? 0 : metadata.Get("/bytes").AsInt64();
  std::string time;
  if (metadata.Has("/modified")) {
    const std::string text = metadata.Get("/modified").AsString();
    if (!LantryModifiedToIso(text, &time)) {
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] Lantry::FillData unreadable modified [%s] of [%s]",
                text.c_str(), path.c_str());
      time = LantryNow();
    }
  } else {
    time = LantryNow();
  }
  // Path "/Docs/a b.txt" gives id "/Docs/a%20b.txt" and filename "a b.txt".
  record->id = LantryIdFromPath(path);
  record->filename = LantryNameFromPath(path);
  record->attr = folder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  // A folder keeps whatever size the record already held.
  if (!folder) record->size = size;
  // The three times all take the same value.
  record->crtime = record->lasttime = record->modtime = time;
}

// Checks the list, session and id, asks the metadata with entries, and fills the list inside
// ReadingReply, which turns a parse failure or thrown code into the return value.
int Lantry::GetFileList(const char *id, IFileList *list, char **extra) {
  static const char *const op = "Lantry::GetFileList";
  return WithFailureText(extra, [&] {
    if (!list) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);
    const std::string item = CheckedId(op, id);
    // An empty id means CheckedId refused it.
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    CURLResponse reply;
    // A failed request is a failed listing, never an empty folder.
    if (Metadata(op, *s, item, true, &reply) != SUCCESS) return static_cast<int>(FAILED);
    return ReadingReply(op, std::string(), [&] {
      JsonObject answer = ParseReply(op, reply);
      JsonObject contents = answer.Get("/contents");
      if (!contents.IsArray()) throw ACCESS_VIOLATION;
      // A folder above file_limit entries is refused with an error status
      // (failed above), so any answer that gets here is the whole folder.
      const int count = static_cast<int>(contents.Size());
      // Entries are walked from last to first, so the list receives them in the reverse of the
      // answer's order.
      for (int i = count - 1; i >= 0; --i) {
        _FS_FILE_V2 entry;
        LantryFillData(contents[i], &entry);
        // An entry whose path has no non-empty component gets an empty id and is skipped.
        if (!entry.id.empty()) list->Add(&entry);
      }
      return static_cast<int>(SUCCESS);
    });
  });
}

// Does the same lookup as a listing without entries, and FillFromReply fills *out from the answer.
int Lantry::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  static const char *const op = "Lantry::GetFileInfo";
  return WithFailureText(extra, [&] {
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);
    const std::string item = CheckedId(op, id);
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    CURLResponse reply;
    // A failed lookup reports ACCESS_DENIED here.
    if (Metadata(op, *s, item, false, &reply) != SUCCESS) return static_cast<int>(ACCESS_DENIED);
    FillFromReply(op, reply, out, LantryFillData);
    return static_cast<int>(SUCCESS);
  });
}

// Sends a form POST through PerformUpload with no body source. The params are plain paths with
// root=auto, and ItemRequest fills out with LantryFillData when out is given.
int Lantry::FileOp(const char *op, const char *path, const std::map<std::string, std::string> &params,
                   _FS_FILE_V2 *out) {
  return ItemRequest(
      op,
      [&](CloudCURL &h) {
        h.SetURL(Api(path).c_str());
        h.SetParam("root", "auto");
        for (const auto &kv : params) h.SetParam(kv.first, kv.second);
        h.SetParam("locale", "English");
      },
      [](CloudCURL &h) { return h.PerformUpload(nullptr, nullptr); }, out, LantryFillData);
}

// The new name is read from out->filename: id "/Docs/a%20b.txt" with "c.txt" sends from_path
// "/Docs/a b.txt" and to_path "/Docs/c.txt".
int Lantry::Rename(const char *id, const char *, _FS_FILE_V2 *out, char **) {
  static const char *const op = "Lantry::Rename";
  return GuardedCall([&] {
    if (!id || !out) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = CheckedId(op, id);
    if (item.empty() || !CheckedName(op, out->filename)) return static_cast<int>(INVALID_NAME);
    return FileOp(op, "/1/fileops/move",
                  {{"from_path", LantryPathOfId(item)},
                   {"to_path", LantryRenamedPath(item, out->filename)}},
                  out);
  });
}

// A null target means the root. Target "/Docs" with out->filename "c.txt" gives to_path
// "/Docs/c.txt", and the item is checked before the request is sent.
int Lantry::MoveTo(const char *op, const char *id, const char *target, _FS_FILE_V2 *out) {
  return GuardedCall([&] {
    if (!id || !out) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = CheckedId(op, id);
    const std::string folder = CheckedId(op, target);
    if (item.empty() || folder.empty() || !CheckedName(op, out->filename))
      return static_cast<int>(INVALID_NAME);
    return FileOp(op, "/1/fileops/move",
                  {{"from_path", LantryPathOfId(item)},
                   {"to_path", LantryChildPath(folder, out->filename)}},
                  out);
  });
}

// Files and folders move with the same request.
int Lantry::Move(const char *id, const char *target, _FS_FILE_V2 *out, char **) {
  return MoveTo("Lantry::Move", id, target, out);
}

// Shares MoveTo with Move, so it uses the same request.
int Lantry::MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **) {
  return MoveTo("Lantry::Move", id, target, out);
}

// The folder is created at the parent's path plus the name, and entry is filled from the answer.
int Lantry::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  static const char *const op = "Lantry::CreateDirectoryW";
  return WithFailureText(extra, [&] {
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    const std::string folder = CheckedId(op, parent);
    if (folder.empty() || !CheckedName(op, entry->filename)) return static_cast<int>(INVALID_NAME);
    return FileOp(op, "/1/fileops/create_folder", {{"path", LantryChildPath(folder, entry->filename)}},
                  entry);
  });
}

// Passes no record, so the answer is not parsed into one.
int Lantry::Delete(const char *id, char **) {
  static const char *const op = "Lantry::Delete";
  return GuardedCall([&] {
    if (!id) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = CheckedId(op, id);
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    return FileOp(op, "/1/fileops/delete", {{"path", LantryPathOfId(item)}}, nullptr);
  });
}

// Deleting a folder is the same request as deleting a file.
int Lantry::DeleteDirectory(const char *id, char **extra) { return Delete(id, extra); }

// Reads from the content host; ReadRange handles the offset, length, cancellation and sink.
int Lantry::Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
                 IFetchCallback *sink, char **extra) {
  static const char *const op = "Lantry::Read";
  return WithFailureText(extra, [&] {
    const std::string item = CheckedId(op, id);
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    // The id is already escaped, so it is appended to the URL unchanged.
    const std::string url = CloudEndpoint(kLantryContentKey, kLantryContentHost) + "/1/files/auto" + item;
    return ReadRange(op, url, offset, length, handle, sink);
  });
}
