#pragma once
// The protocol object every plug-in creates. The slot order is a binary
// contract: a plug-in class appends its own destructor and methods after the
// last slot. Results are AERROR values as int unless a line says otherwise;
// nothing crosses the boundary as an exception. `extra` texts are heap texts
// the host gives back through FreeMem.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "contract/fs_records.h"
#include "contract/host_services.h"

// How a storage is signed in to (GetAuthType).
enum AUTHTYPE : int {
  AUTHTYPE_NONE = 0,
  AUTHTYPE_OAUTH1 = 1,
  AUTHTYPE_OAUTH2 = 2,
  AUTHTYPE_FORM = 4,
};

// A change checkpoint "lastchangeid".
constexpr uint32_t CAP_CHANGEID = 0x200;
// The storage tells a folder a walk reaches again itself (a link, or the
// very folder under another path): its listings never lead into a folder on
// their own way, so the host compares no listings to find one. A plug-in
// without it keeps the host's guess from listings.
constexpr uint32_t CAP_TELLS_LOOPS = 0x400;

// Quota figures asked of the host by file-server plug-ins.
typedef int (*FS_QUOTA_CALLBACK)(void *user, class IProtocol_V2 *self, uint64_t *total,
                                 uint64_t *used);

class IRefObject {
 public:
  // Destroys the object inside the plug-in. Any thread, once.
  virtual void Release() = 0;
 protected:
  ~IRefObject() = default;
};

class IProtocol_V1 : public IRefObject {
 public:
  // Account text into buf (caller-buffer rule); 4 for a null buf or len.
  virtual int GetDisplayName(char *buf, int *len) = 0;
  // Total and used (cloud) or free (file servers) bytes: 0, or 2 on failure.
  virtual int GetQuota(uint64_t *total, uint64_t *second) = 0;
  // Stores the figures GetQuota reports: 0, or 6 where unsupported.
  virtual int SetQuota(uint64_t total, uint64_t second) = 0;
  // *out = static protocol id of this object: 0.
  virtual int GetProtocolName(const char **out) = 0;
  // Lists one folder: list->Add per entry on this thread; 0 = complete listing.
  virtual int GetFileList(const char *id, IFileList *list, char **extra) = 0;
  // Changes since the stored checkpoint: 0, or 6 where unsupported.
  virtual int GetChanges(IFileChanges *sink, char **extra) = 0;
  // 0 and *out filled when the item exists; any other result means missing.
  virtual int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) = 0;
  // Renames an item, *out = its new record; never replaces another item.
  virtual int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) = 0;
  // Moves a file into the folder `target`; never replaces another item.
  virtual int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) = 0;
  // Moves a folder into the folder `target`; never replaces another item.
  virtual int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) = 0;
  // Creates entry->filename under parent and fills *entry with the new folder.
  virtual int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) = 0;
  // Deletes a file.
  virtual int Delete(const char *id, char **extra) = 0;
  // Deletes a folder and what it holds.
  virtual int DeleteDirectory(const char *id, char **extra) = 0;
  // Downloads length bytes from offset into sink->OnData in order, calling the
  // handle's progress after each chunk; 11 once the handle is cancelled. Length
  // 0 calls nothing, except with a sink that is an IWholeFileSink (offset 0):
  // that read asks for the whole file whatever the length (0 included), and
  // answers 8 with its length told when the storage gives another one.
  // Download threads, concurrently.
  virtual int Read(const char *id, uint64_t offset, uint64_t length,
                   std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) = 0;
  // Writes file->filename of file->size bytes under parent, pulling from
  // source->Read; fills *file with the stored record; 13 = start the file again;
  // 11 once cancelled. Worker threads, concurrently.
  virtual int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                     _FS_FILE_V2 *file, int flag, char **extra) = 0;
  // Sets the three times; on 0 *out holds the item's times afterwards; 6 where
  // the storage cannot set times.
  virtual int SetFileTime(const char *id, std::string crtime, std::string lasttime,
                          std::string modtime, _FS_FILE_V2 *out, char **extra) = 0;
  // One option; keys without regard to case; unknown keys ignored: 0.
  virtual int SetOpt(const char *key, const char *value) = 0;
  // Hands over the state to keep with the profile (SetValue "pid", ...).
  virtual int GetCredential(char *buf, int *len) = 0;
  // Capability bit mask (not an AERROR).
  virtual uint32_t GetCapabilities() = 0;
  // Where file-server plug-ins ask for quota figures.
  virtual void SetQuotaCallback(void *user, FS_QUOTA_CALLBACK fn) = 0;
  // Frees memory this object handed out; null allowed.
  virtual void FreeMem(void *p) = 0;
 protected:
  ~IProtocol_V1() = default;
};

class IProtocol_V2 : public IProtocol_V1 {
 public:
  // Signs in with the side's stored "auth" text (may be empty); only 0 connects.
  virtual int Connect(IProtocolAuth *auth, const char *authjson) = 0;
  // Always 0; never called.
  virtual int Reserved(void *a, void *b) = 0;
  // Root folder id or path prefix (caller-buffer rule); 22 when unknown.
  virtual int GetRootId(char *buf, unsigned *len) = 0;
 protected:
  ~IProtocol_V2() = default;
};

// Caller-buffer rule shared by every text-returning operation: the text and
// its zero fit in *len bytes -> written, *len = text length, 0; otherwise 3
// and nothing written (*len set to the size needed).
template <typename Len>
inline int CopyToCallerBuffer(const std::string &text, char *buf, Len *len) {
  if (!buf || !len) return 4;  // INVALID_PARAMETER
  const uint64_t need = text.size() + 1;
  bool fits;
  if constexpr (std::is_signed_v<Len>)
    fits = *len >= 0 && static_cast<uint64_t>(*len) >= need;
  else
    fits = static_cast<uint64_t>(*len) >= need;
  if (!fits) {
    *len = static_cast<Len>(need);
    return 3;  // INSUFFICIENT_BUFFER
  }
  text.copy(buf, text.size());
  buf[text.size()] = '\0';
  *len = static_cast<Len>(text.size());
  return 0;
}
