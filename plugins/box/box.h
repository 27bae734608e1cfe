#pragma once
// The protocol object of the box cloud file service: files and folders are
// addressed by opaque ids (the root folder is "0") under separate URLs, so
// every operation knows whether it addresses a file or a folder. Ids go into
// URL paths as they are: an id that could change what a URL addresses (the
// frame's IsSafeItemId) is refused before any request. The token Connect is
// given is used as it stands (no refresh), with the sign-in's client id as
// the parameter "cid" on every request.
//
// Operations run on the caller's thread, several at once per object, each on
// its own pooled handle. Nothing leaves an operation as an exception.
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/frame/token_protocol.h"

class JsonObject;

// The handle of this plug-in: the frame's, nothing added.
class BoxCURL : public CloudCURL {};

class Box final : public PooledTokenProtocol<BoxCURL> {
 public:
  static constexpr const char *kIdentity = "box.dll_1.0.5.0";
  static constexpr uint32_t kCapabilities = 0x20;
  // Entries asked for per listing page (the service may give fewer).
  static constexpr int kPageLimit = 1000;

  explicit Box(IProtocolManager *manager);

  // Every entry of a folder (null = root), page by page until "total_count":
  // 0; 1 when a request failed or a page did not advance; 2 for an entry
  // without a member that is read; 23 for an unsafe id. Items of other types
  // than folder and file are skipped. Any thread.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // The folder (out->attr has bit 2) or file: 0; 22 failed; 23 unsafe id.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Renames the folder or file (out->attr) to out->filename: 0 with *out
  // filled; 22 failed; 23 unsafe id.
  int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) override;
  // Moves a file (Move) or folder (MoveDir) into target as out->filename.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // A folder entry->filename under parent (null = root): 0 with *entry filled.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // Deletes a file, or an empty folder: 0; 22 failed; 23 unsafe id.
  int Delete(const char *id, char **extra) override;
  int DeleteDirectory(const char *id, char **extra) override;
  // length bytes from offset of a file into sink, following redirects (the
  // bearer goes to the API host only): 0 only when exactly those bytes
  // reached it (length 0: 0, no request); 11 cancelled; 8 failed.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // One multipart POST of file->size bytes from source as file->filename
  // under parent (null = root); a new version of the file file->id names when
  // set: 0 with *file filled (also when the name is taken by a file holding
  // exactly these bytes: an earlier attempt's copy); 11 cancelled; 9 the
  // request or the source failed (a new file whose name another file holds
  // too); 2 an answer lacks a member.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;

 private:
  ~Box() override;
  // "cid" = "/args/client_id" of the sign-in, when it has one.
  void OnBearer(CURLAuth &bearer, const JsonObject &signin) override;
  std::shared_ptr<AccountJob> NewAccount(std::shared_ptr<CURLAuth> bearer) override;

  // A request with a JSON body to the API: on success *out is filled from
  // the answer (size cleared first). 22 when the request failed.
  int ChangeItem(const char *op, const char *method, const std::string &path,
                 const std::string &body, _FS_FILE_V2 *out);
  int MoveItem(const char *op, const char *kind, const char *id, const char *target, _FS_FILE_V2 *out);
  int DeleteItem(const char *op, const char *kind, const char *id);
  // After a 409 to a new file: true, with *file filled from the service, when
  // the file the refusal names is in folder under file->filename and holds
  // file->size bytes whose SHA-1 is digest (asked of the service anew).
  bool AdoptStoredCopy(const CURLResponse &refusal, const std::string &folder,
                       const std::string &digest, _FS_FILE_V2 *file) const;
};

// Fills the record from an item object: id, name, attr and (files) size,
// "created_at" into crtime and "modified_at" into lasttime and modtime as the
// service writes them (null: the current time). An item of another type than
// "folder" or "file" leaves the id empty. Throws ACCESS_VIOLATION when "id",
// "type", "name", a file's "size", "created_at" or "modified_at" is missing.
void BoxFillData(const JsonObject &item, _FS_FILE_V2 *record);

// {"name":N} or {"name":N,"parent":{"id":P}} as the JSON writer gives it.
std::string BoxNameBody(const std::string &name, const std::string *parentId = nullptr);
