#pragma once
// Pebblefold: the protocol object for folders on the computer's own disks.
// Ids are POSIX paths; "\\?\" is the computer, whose entries are the mounted
// file systems.
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "contract/protocol.h"
#include "plugins/pebblefold/deferred_sync.h"
#include "plugins/pebblefold/temp_sweeper.h"

class Pebblefold final : public IProtocol_V2 {
 public:
  // Registers with `manager` (may be null) and keeps the instance id it gives.
  explicit Pebblefold(IProtocolManager *manager);

  // Destroys the object. Any thread, once.
  void Release() override;
  // The user's login name: 0; 4 for a null buffer or length; 3 when too small.
  int GetDisplayName(char *buf, int *len) override;
  // 0, nothing written.
  int GetQuota(uint64_t *total, uint64_t *second) override;
  // 6.
  int SetQuota(uint64_t total, uint64_t second) override;
  // "pebblefold": 0.
  int GetProtocolName(const char **out) override;
  // The root lists "/" and the mount points; a folder its entries (see
  // ListFolder; an object that writes, a target, also removes the stale
  // upload temporary files it finds). 0, 17 missing, 28 not a folder, 22/8
  // unreadable, with the reason in *extra. Any thread.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // 6.
  int GetChanges(IFileChanges *sink, char **extra) override;
  // 0 and *out filled (the root: a folder named after the computer); 17 when
  // missing. Any thread.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Moves the item into the folder `newname` under out->filename (as Move).
  int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) override;
  // Moves the item into `target` under out->filename; never replaces: 0, 23, 17, 22.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // As Move.
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // Creates entry->filename under parent: 0, 23, 17, 22 (also when it
  // exists), with the reason in *extra.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // Deletes a file: 0, 17, 22.
  int Delete(const char *id, char **extra) override;
  // Deletes a folder and its contents without following links: 0, 17, 28, 22.
  int DeleteDirectory(const char *id, char **extra) override;
  // See ReadLocalFile; the reason of a failure in *extra. Download threads,
  // concurrently.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // See UploadLocalFile (the first upload into a folder removes its stale
  // temporary files); the reason of a failure in *extra. Worker threads,
  // concurrently.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // See SetItemTimes. Worker threads, concurrently.
  int SetFileTime(const char *id, std::string crtime, std::string lasttime, std::string modtime,
                  _FS_FILE_V2 *out, char **extra) override;
  // "pid" (any case) replaces the instance id; "durability" "batch" lets new
  // files skip their own flush (any other value ends that; either marks the
  // object as one that writes, as the host sets it on targets); "flush" makes
  // every file stored since the last one durable: 0, or 1 when that fails.
  // Other keys ignored: 0. Any thread.
  int SetOpt(const char *key, const char *value) override;
  // Stores "pid" with the manager: 0; buffer untouched.
  int GetCredential(char *buf, int *len) override;
  // 0.
  uint32_t GetCapabilities() override;
  // Nothing to do.
  void SetQuotaCallback(void *user, FS_QUOTA_CALLBACK fn) override;
  // free(p); null allowed.
  void FreeMem(void *p) override;
  // Nothing to sign in to: 0.
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  // 0.
  int Reserved(void *a, void *b) override;
  // "\\?\": 0 and *len = 4; 22 for a null length; 3 when it does not fit.
  int GetRootId(char *buf, unsigned *len) override;

  std::string Pid() const;

 private:
  ~Pebblefold() = default;
  int ListRoot(IFileList *list);

  IProtocolManager *const manager_;
  DeferredSync deferred_;
  TempSweeper sweeper_;
  std::atomic<bool> writes_{false};  // a target: its listings sweep stale temporary files
  mutable std::mutex mutex_;  // guards pid_ and drives_
  std::string pid_;
  std::unordered_map<std::string, _FS_FILE_V2> drives_;  // root entries of the last root listing
};
