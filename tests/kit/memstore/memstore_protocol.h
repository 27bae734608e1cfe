#pragma once
// The memstore protocol object: the whole IProtocol_V2 contract over a named
// in-memory store. Every operation may run on several threads at once; the
// store's mutex guards the tree, and transfers copy outside it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "contract/protocol.h"
#include "tests/kit/memstore/memstore_store.h"

class ILogger;

namespace memstore {

// The logger handed over by BindLogger (may be null).
ILogger *Logger();

class Protocol final : public IProtocol_V2 {
 public:
  explicit Protocol(IProtocolManager *manager);

  void Release() override;                                  // destroys the object
  int GetDisplayName(char *buf, int *len) override;         // "memstore <store>"
  int GetQuota(uint64_t *total, uint64_t *second) override;  // 1 TiB, bytes used
  int SetQuota(uint64_t, uint64_t) override { return 6; }
  int GetProtocolName(const char **out) override;           // "memstore"
  // Entries in name order; 17 missing, 28 for a file, 1 with a listing fault.
  // A folder of the "fault_leftover_in" option is reported to the manager.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  int GetChanges(IFileChanges *, char **extra) override;    // 6
  // 0 and the record; 17 when missing.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Renames in place; 21 when the name is taken, 23 for a bad name.
  int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) override;
  // Moves a file into `target` (under out->filename when given); 21 when taken.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // Moves a folder into `target`; 22 into itself or below.
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // Creates entry->filename under parent; 21 when the name exists, 17 no parent.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  int Delete(const char *id, char **extra) override;           // files; 22 for a folder
  int DeleteDirectory(const char *id, char **extra) override;  // folders, not the root
  // Chunks of chunk_size bytes in order; 8 when the range passes the end or a
  // read fault fires; 11 once cancelled; length 0 calls nothing.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // Pulls file->size bytes in order, then stores them at once (replacing a
  // file); a failing source, a short source or a fault stores nothing.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // Sets the readable texts (unreadable or empty ones keep the old time).
  int SetFileTime(const char *id, std::string crtime, std::string lasttime, std::string modtime,
                  _FS_FILE_V2 *out, char **extra) override;
  // Per-object and per-store keys of memstore_keys.h, any capitals: 0.
  int SetOpt(const char *key, const char *value) override;
  // SetValue(pid, "pid", pid); the store's counters as JSON into buf.
  int GetCredential(char *buf, int *len) override;
  uint32_t GetCapabilities() override;
  void SetQuotaCallback(void *, FS_QUOTA_CALLBACK) override {}
  void FreeMem(void *p) override;
  // 0, or 7003 on a connect fault or a wrong auth text.
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  int Reserved(void *, void *) override { return 0; }
  int GetRootId(char *buf, unsigned *len) override;  // "/"; 22 for a null length

 private:
  ~Protocol() = default;

  std::shared_ptr<Store> store() const;
  // The instance id it goes by with its manager ("pid", or SetName's).
  std::string Pid() const;
  bool control() const { return control_.load(); }
  // Stores a heap text in *extra when extras are on.
  void SetExtra(char **extra, const char *op) const;
  // Stores the reason of a failure in *extra (when given), in place of any
  // text there.
  void SetReason(char **extra, const std::string &text) const;
  // Applies one per-store key; false when the key is not one.
  bool SetStoreOption(Store &st, const std::string &key, const std::string &value);
  int Relocate(const char *id, const char *target, const std::string &newName, bool wantFolder,
               _FS_FILE_V2 *out);
  // Sleeps one of the store's delays (not for control objects).
  void Pause(int delayMs) const;

  IProtocolManager *manager_;
  mutable std::mutex mutex_;  // guards pid_ and store_
  std::string pid_;
  std::shared_ptr<Store> store_;
  std::atomic<bool> control_{false};
  std::atomic<bool> extras_{false};
};

}  // namespace memstore
