#pragma once
// The protocol object of the lantry cloud file service: every file and folder
// is addressed by its path (ids as lantry_paths.h describes), metadata and
// file operations go to the API host, downloads and chunked uploads to the
// content host. The token Connect is given is used as it stands (no refresh):
// a refused token fails the request.
//
// Operations run on the caller's thread, several at once per object, each on
// its own pooled handle. Nothing leaves an operation as an exception.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "plugins/frame/token_protocol.h"

class JsonObject;

// The handle of this plug-in: the frame's, nothing added.
class LantryCURL : public CloudCURL {};

class Lantry final : public PooledTokenProtocol<LantryCURL> {
 public:
  static constexpr const char *kIdentity = "lantry.dll_1.0.5.0";
  // One listing holds at most this many entries. The service refuses a
  // folder that holds more with an error status; it never cuts a listing, so
  // a 2xx answer is the whole folder, however many entries it has.
  static constexpr int kFileLimit = 25000;
  // Bytes per upload request: three bytes under 25 MiB.
  static constexpr uint64_t kChunkSize = 26214397;

  explicit Lantry(IProtocolManager *manager);

  // The entries of a folder (null = root "/"): 0; 1 when the request failed
  // (a folder above file_limit entries among them); 2 for an entry without
  // "path" or "is_dir"; 23 for an unsafe id. Any thread.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // The item (null = root): 0; 22 when the request failed; 23 unsafe id.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Renames the item to out->filename (newname is not read): 0 with *out
  // filled; 22 failed; 23 unsafe id or name.
  int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) override;
  // Moves the item into target (null = root) as out->filename; as Rename.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // A folder entry->filename under parent (null = root): 0 with *entry
  // filled; 22 failed; 23 unsafe id or name.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // Deletes the item (folders with their contents): 0; 22 failed; 23 unsafe id.
  int Delete(const char *id, char **extra) override;
  int DeleteDirectory(const char *id, char **extra) override;
  // length bytes from offset into sink: 0 only when exactly those bytes
  // reached it (length 0: 0, no request); 11 cancelled; 8 failed; 23 unsafe id.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // Stores file->size bytes from source as file->filename under parent (null
  // = root), over a file of that name, in chunks of kChunkSize committed at
  // the end: 0 with *file filled; 11 cancelled; 9 a request or the source
  // failed; 2 an answer lacks a member; 23 unsafe parent or name.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;

 private:
  ~Lantry() override;
  // "pid" replaces the instance id.
  int OnOption(const std::string &lowerKey, const char *value) override;
  std::shared_ptr<AccountJob> NewAccount(std::shared_ptr<CURLAuth> bearer) override;

  // The metadata GET of an item (with its entries when list), asked again
  // while the service answers busy (BusyRetry): 0, or 1 logged.
  int Metadata(const char *op, const TokenSession &s, const std::string &item, bool list,
               CURLResponse *reply) const;
  // A form POST of a file operation; on success *out (when given) is filled
  // from the answer. 22 when the request failed.
  int FileOp(const char *op, const char *path, const std::map<std::string, std::string> &params,
             _FS_FILE_V2 *out);
  int MoveTo(const char *op, const char *id, const char *target, _FS_FILE_V2 *out);
};

// Fills the record from a metadata object: id and name from "path", attr from
// "is_dir", size from "bytes" (files only), the three times from "modified"
// (UTC; the current time when it is missing or unreadable, with a warning).
// Throws ACCESS_VIOLATION when "path", "is_dir" or a file's "bytes" is missing.
void LantryFillData(const JsonObject &metadata, _FS_FILE_V2 *record);
