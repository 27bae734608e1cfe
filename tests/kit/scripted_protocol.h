#pragma once
// A protocol object whose operations are scripted by the test (Read, Upload,
// GetFileList, CreateDirectoryW, GetDisplayName, GetQuota); every other
// operation answers 6. Lets host tests make a plug-in misbehave on demand.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "contract/protocol.h"

class ScriptedProtocol final : public IProtocol_V2 {
 public:
  using ReadFn = std::function<int(const char *, uint64_t, uint64_t,
                                   std::shared_ptr<_FS_HANDLE>, IFetchCallback *)>;
  using UploadFn = std::function<int(const char *, std::shared_ptr<_FS_HANDLE>, ICacheIO *,
                                     _FS_FILE_V2 *)>;
  using ListFn = std::function<int(const char *, IFileList *)>;
  using CreateFn = std::function<int(const char *, _FS_FILE_V2 *)>;
  ReadFn onRead;
  UploadFn onUpload;
  ListFn onList;
  CreateFn onCreateDirectory;
  std::function<int(char *, int *)> onDisplayName;
  std::function<int(uint64_t *, uint64_t *)> onQuota;
  int released = 0;
  int freed = 0;

  void Release() override { ++released; }
  int GetDisplayName(char *buf, int *len) override {
    return onDisplayName ? onDisplayName(buf, len) : 6;
  }
  int GetQuota(uint64_t *total, uint64_t *used) override {
    return onQuota ? onQuota(total, used) : 6;
  }
  int SetQuota(uint64_t, uint64_t) override { return 6; }
  int GetProtocolName(const char **out) override {
    *out = "fake";
    return 0;
  }
  // Hands back an extra text, to check that callers give it back.
  int GetFileList(const char *id, IFileList *list, char **extra) override {
    if (extra) *extra = strdup("listed");
    return onList ? onList(id, list) : 6;
  }
  int GetChanges(IFileChanges *, char **) override { return 6; }
  int GetFileInfo(const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int Rename(const char *, const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int Move(const char *, const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int MoveDir(const char *, const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **) override {
    return onCreateDirectory ? onCreateDirectory(parent, entry) : 6;
  }
  int Delete(const char *, char **) override { return 6; }
  int DeleteDirectory(const char *, char **) override { return 6; }
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **) override {
    return onRead ? onRead(id, offset, length, std::move(handle), sink) : 6;
  }
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int, char **) override {
    return onUpload ? onUpload(parent, std::move(handle), source, file) : 6;
  }
  int SetFileTime(const char *, std::string, std::string, std::string, _FS_FILE_V2 *,
                  char **) override {
    return 6;
  }
  int SetOpt(const char *, const char *) override { return 0; }
  int GetCredential(char *, int *) override { return 6; }
  uint32_t GetCapabilities() override { return 0; }
  void SetQuotaCallback(void *, FS_QUOTA_CALLBACK) override {}
  void FreeMem(void *p) override {
    if (p) ++freed;
    free(p);
  }
  int Connect(IProtocolAuth *, const char *) override { return 0; }
  int Reserved(void *, void *) override { return 0; }
  int GetRootId(char *, unsigned *) override { return 6; }
};

// Wraps a test-owned fake in the shared pointer the fetch wants (no Release).
inline std::shared_ptr<IProtocol_V2> Borrow(ScriptedProtocol &p) {
  return std::shared_ptr<IProtocol_V2>(&p, [](IProtocol_V2 *) {});
}
