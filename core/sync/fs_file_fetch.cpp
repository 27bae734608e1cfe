#include "core/sync/fs_file_fetch.h"

#include "common/aerror.h"
#include "common/whole_file_read.h"
#include "core/sync/bind_handle_impl.h"

namespace {

uint64_t SourceSize(const _FS_FILE_V2 *file) {
  if (!file || file->size < 0) throw INVALID_PARAMETER;
  return static_cast<uint64_t>(file->size);
}

std::shared_ptr<_FS_HANDLE> MakeHandle(int32_t state, void *data, FS_PROGRESS progress,
                                       _TRANSFER_PROGRESS *user) {
  auto handle = std::make_shared<_FS_HANDLE>();
  handle->state.store(state);
  handle->reserved = 0;
  handle->data = data;
  handle->progress = progress;
  handle->user = user;
  return handle;
}

void FillProgress(_TRANSFER_PROGRESS &p, uint8_t download, const _FS_FILE_V2 &source,
                  QObject *receiver, EventBatch *batch, std::atomic<uint64_t> *counter) {
  p.download = download;
  p.total = static_cast<uint64_t>(source.size);
  p.receiver = receiver;
  p.batch = batch;
  p.name = QString::fromStdString(source.filename);
  p.key = QString::fromStdString(source.id);
  p.counter = counter;
  p.last = 0;
  p.transferred = 0;
  p.timer.start();
}

}  // namespace

FSFileFetch::FSFileFetch(BindHandleImpl *binder, const _FS_FILE_V2 *sourceFile,
                         const std::string *targetParent, _FS_FILE_V2 *targetFile,
                         std::shared_ptr<IProtocol_V2> source,
                         std::shared_ptr<IProtocol_V2> target, std::atomic<uint64_t> *counter,
                         QObject *receiver, EventBatch *batch)
    : binder_(binder),
      pipe_(SourceSize(sourceFile)),
      sourceFile_(sourceFile),
      targetFile_(targetFile),
      targetParent_(targetParent),
      source_(std::move(source)),
      target_(std::move(target)) {
  FillProgress(downloadProgress_, 1, *sourceFile_, receiver, batch, nullptr);
  FillProgress(uploadProgress_, 0, *sourceFile_, receiver, batch, counter);
  downloadHandle_ = MakeHandle(FS_STATE_DOWNLOAD, sourceFile_->data.get(),
                               &FetchProgressCallback, &downloadProgress_);
  uploadHandle_ = MakeHandle(FS_STATE_UPLOAD, nullptr, &UploadProgressCallback,
                             &uploadProgress_);
  if (binder_) {
    binder_->Bind(downloadHandle_);
    binder_->Bind(uploadHandle_);
  }
  pipe_.AddHandle(downloadHandle_);
  pipe_.AddHandle(uploadHandle_);
  // These two create the file's download and upload rows in the main window.
  PostTransferStatus(downloadProgress_, 0, downloadProgress_.total, 0, 0.0);
  PostTransferStatus(uploadProgress_, 0, uploadProgress_.total, 0, 0.0);
}

FSFileFetch::~FSFileFetch() {
  try {
    if (binder_) {
      binder_->Unbind(downloadHandle_);
      binder_->Unbind(uploadHandle_);
    }
  } catch (...) {
  }
}

int FSFileFetch::Start(char **extra) {
  int result = FAILED;
  try {
    if (source_) {
      result = source_->Read(sourceFile_->id.c_str(), 0, pipe_.Size(), downloadHandle_, &pipe_,
                             extra);
      // Nothing more comes: the reader gets the file's last byte when the
      // whole file came, and fails at once otherwise. (A failed read leaves
      // the reader waiting: the caller reports the failure, then cancels.)
      if (result == SUCCESS) {
        // Closing fails an upload waiting for the last byte of a download
        // that is not whole: the read's failure is kept first, so that the
        // caller finds it and reports the read, not an upload without reason.
        if (!pipe_.Complete()) {
          result = NotWhole();
          readResult_.store(result);
        }
        pipe_.CloseWriter();
        if (result == SUCCESS && !pipe_.Whole()) result = NotWhole();
      }
    }
  } catch (...) {
    result = FAILED;
  }
  readResult_.store(result);
  return result;
}

int FSFileFetch::NotWhole() {
  uint64_t told = 0;
  if (pipe_.OtherLength(&told))
    readFailure_ = "the storage gave the file as " + std::to_string(told) + " bytes, not the " +
                   std::to_string(pipe_.Size()) + " asked for";
  else if (pipe_.Overflowed())
    readFailure_ = "the storage sent more than the " + std::to_string(pipe_.Size()) + " bytes asked for";
  else
    readFailure_ = "the download ended after " + std::to_string(pipe_.Received()) + " of " +
                   std::to_string(pipe_.Size()) + " bytes";
  return FILE_READ_FAILED;
}

bool FSFileFetch::OtherLength(uint64_t *length) const { return pipe_.OtherLength(length); }

int FSFileFetch::Upload(char **extra) {
  int result = FAILED;
  try {
    if (target_ && targetParent_) {
      _FS_FILE_V2 *record = targetFile_;
      if (!record) {
        // A new file: the source's record without its identity or private data.
        targetRecord_ = *sourceFile_;
        targetRecord_.id.clear();
        targetRecord_.data.reset();
        record = &targetRecord_;
      }
      // The pipe carries the source's bytes, whatever size a replaced file had.
      record->size = sourceFile_->size;
      result = target_->Upload(targetParent_->c_str(), uploadHandle_, &pipe_, record, 1, extra);
      if (targetFile_) targetRecord_ = *targetFile_;
      if (result == SUCCESS) {
        // Nothing more is read: a writer still waiting for room fails at once,
        // and an upload that took less than the whole file is no copy.
        pipe_.CloseReader();
        if (pipe_.Delivered() != pipe_.Size()) result = FILE_WRITE_FAILED;
      }
    }
  } catch (...) {
    result = FAILED;
  }
  uploadResult_.store(result);
  if (result == RETRY_UPLOAD) Cancel();
  return result;
}

void FSFileFetch::Cancel() {
  try {
    downloadHandle_->Cancel();
    uploadHandle_->Cancel();
    pipe_.Wake();
  } catch (...) {
  }
}

int FSFileFetch::Fetch(uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
                       IFetchCallback *sink) {
  try {
    // No bytes asked: nothing to read, unless the sink takes the whole file,
    // which is read whatever length a listing gave it (0 included).
    if (static_cast<int64_t>(length) < 0 || NothingToRead(sink, offset, length)) return SUCCESS;
    if (!handle) return FAILED;
    if (!source_) return FAILED;
    handle->data = GetData();
    char *extra = nullptr;
    const int result = source_->Read(sourceFile_->id.c_str(), offset, length, handle, sink, &extra);
    if (extra) source_->FreeMem(extra);
    if (handle->Cancelled()) return INVALID_HANDLE;
    return result;
  } catch (...) {
    return FAILED;
  }
}

void *FSFileFetch::GetData() { return sourceFile_ ? sourceFile_->data.get() : nullptr; }
