/*
 * FakeProtocol implements IProtocol_V2 and forwards Read and Upload to the test-set functions
 * onRead and onUpload. An unset function answers 6. GetProtocolName, SetOpt, Connect and Reserved
 * answer 0 so that setup steps succeed. Borrow hands the fake to code that wants a shared pointer
 * without that pointer owning it.
 */
#pragma once
// A protocol object whose Read and Upload are scripted by the test; every
// other operation answers 6. Lets the pipe tests misbehave on demand.
#include <functional>

#include "core/contract/protocol.h"

class FakeProtocol final : public IProtocol_V2 {
 public:
  using ReadFn = std::function<int(const char *, uint64_t, uint64_t,
                                   std::shared_ptr<_FS_HANDLE>, IFetchCallback *)>;
  using UploadFn = std::function<int(const char *, std::shared_ptr<_FS_HANDLE>, ICacheIO *,
                                     _FS_FILE_V2 *)>;
  // The char** error outputs of Read and Upload, and Upload's int argument, are not passed to the
  // scripted functions, so the fake never fills them.
  ReadFn onRead;
  UploadFn onUpload;

  void Release() override {}
  int GetDisplayName(char *, int *) override { return 6; }
  int GetQuota(uint64_t *, uint64_t *) override { return 6; }
  int SetQuota(uint64_t, uint64_t) override { return 6; }
  int GetProtocolName(const char **out) override {
    *out = "fake";
    return 0;
  }
  int GetFileList(const char *, IFileList *, char **) override { return 6; }
  int GetChanges(IFileChanges *, char **) override { return 6; }
  int GetFileInfo(const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int Rename(const char *, const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int Move(const char *, const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int MoveDir(const char *, const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int CreateDirectoryW(const char *, _FS_FILE_V2 *, char **) override { return 6; }
  int Delete(const char *, char **) override { return 6; }
  int DeleteDirectory(const char *, char **) override { return 6; }
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **) override {
    // The handle is moved into the callback, so the fake keeps no reference to it after the call.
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
  // This uses free, so only memory from the malloc family may be passed here.
  void FreeMem(void *p) override { free(p); }
  int Connect(IProtocolAuth *, const char *) override { return 0; }
  int Reserved(void *, void *) override { return 0; }
  int GetRootId(char *, unsigned *) override { return 6; }
};

// Wraps a test-owned fake in the shared pointer the fetch wants (no Release).
inline std::shared_ptr<IProtocol_V2> Borrow(FakeProtocol &p) {
  // The deleter does nothing, so dropping the last copy neither deletes nor releases the fake. The
  // test's object must outlive every copy that the code under test keeps.
  return std::shared_ptr<IProtocol_V2>(&p, [](IProtocol_V2 *) {});
}
