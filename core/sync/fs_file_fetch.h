#pragma once
// One copy of one file from a source plug-in to a target plug-in through an
// in-memory pipe: Start runs the source's Read into the pipe on a download
// thread while Upload runs the target's Upload out of it on the calling
// thread. Cancel stops both at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "contract/protocol.h"
#include "core/sync/ev_cache.h"
#include "core/sync/transfer_progress.h"

class BindHandleImpl;
class EventBatch;
class QObject;

// A byte range of a source item read into a caller's sink.
class IFetch {
 public:
  // Reads [offset, offset + length) with the caller's handle into sink: the
  // source's Read result; 0 for length 0 (but for a whole-file sink, which
  // is read); 1 without a handle; 27 when the handle was cancelled
  // meanwhile. Any thread.
  virtual int Fetch(uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
                    IFetchCallback *sink) = 0;
  // The source item's plug-in data pointer. Any thread.
  virtual void *GetData() = 0;
  virtual ~IFetch() = default;
};

class FSFileFetch final : public IFetch {
 public:
  // Builds the pipe and both handles, binds them on binder and posts the two
  // "started" events. binder, sourceFile, targetParent and targetFile (may be
  // null) must outlive the fetch; counter (may be null) gets the uploaded bytes;
  // the events go to receiver, through batch (may be null) when given.
  FSFileFetch(BindHandleImpl *binder, const _FS_FILE_V2 *sourceFile,
              const std::string *targetParent, _FS_FILE_V2 *targetFile,
              std::shared_ptr<IProtocol_V2> source, std::shared_ptr<IProtocol_V2> target,
              std::atomic<uint64_t> *counter, QObject *receiver, EventBatch *batch = nullptr);
  ~FSFileFetch() override;
  FSFileFetch(const FSFileFetch &) = delete;
  FSFileFetch &operator=(const FSFileFetch &) = delete;

  // The source's Read of the whole file into the pipe (download thread).
  // Returns and keeps its result; a download that returns 0 without having
  // delivered the whole file, that offered more, or whose source told
  // another length, counts as 8 (ReadFailure says why) and fails the waiting
  // upload at once; the upload gets the file's last byte only after a whole
  // download. On any other failure the caller reports it first, then calls
  // Cancel, which releases the upload. The caller gives *extra back to the
  // source's FreeMem.
  int Start(char **extra);
  // The target's Upload out of the pipe (worker thread). Returns and keeps its
  // result; 13 cancels both handles; 0 without the whole file taken counts as
  // 9 and releases a download waiting for room. On any other failure the
  // caller reports it first, then calls Cancel. The caller gives *extra back
  // to the target's FreeMem.
  int Upload(char **extra);
  // Sets both handles to 4 and wakes the pipe. Any thread, any time.
  void Cancel();
  // The item as the target holds it after Upload. Worker thread, after Upload.
  _FS_FILE_V2 &GetTargetFile() { return targetRecord_; }

  int ReadResult() const { return readResult_.load(); }
  // Why Start failed a download its source answered 0 ("" otherwise).
  // After Start.
  const std::string &ReadFailure() const { return readFailure_; }
  // The source told a length other than the one asked for (the file is not
  // the size it was listed with): true and *length. After Start.
  bool OtherLength(uint64_t *length) const;
  int UploadResult() const { return uploadResult_.load(); }
  std::shared_ptr<_FS_HANDLE> DownloadHandle() const { return downloadHandle_; }
  std::shared_ptr<_FS_HANDLE> UploadHandle() const { return uploadHandle_; }
  const EvCache &Pipe() const { return pipe_; }

  int Fetch(uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
            IFetchCallback *sink) override;
  void *GetData() override;

 private:
  // A download its source answered 0 that is no whole copy of the file:
  // keeps why in readFailure_. 8.
  int NotWhole();

  BindHandleImpl *binder_;
  EvCache pipe_;
  const _FS_FILE_V2 *sourceFile_;
  _FS_FILE_V2 *targetFile_;
  const std::string *targetParent_;
  std::shared_ptr<IProtocol_V2> source_;
  std::shared_ptr<IProtocol_V2> target_;
  std::shared_ptr<_FS_HANDLE> downloadHandle_;
  std::shared_ptr<_FS_HANDLE> uploadHandle_;
  _TRANSFER_PROGRESS downloadProgress_;
  _TRANSFER_PROGRESS uploadProgress_;
  std::atomic<int> readResult_{0};
  std::atomic<int> uploadResult_{0};
  std::string readFailure_;
  _FS_FILE_V2 targetRecord_;
};
