#include "plugins/pebblefold/file_uploader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/pebblefold/deferred_sync.h"
#include "plugins/pebblefold/failure_text.h"
#include "plugins/pebblefold/folder_listing.h"
#include "plugins/pebblefold/local_ids.h"
#include "plugins/pebblefold/plugin_log.h"
#include "plugins/pebblefold/temp_sweeper.h"
#include "plugins/pebblefold/transfer_limits.h"
#include "plugins/pebblefold/upload_temp_file.h"

namespace {

// The block request with the fields this plug-in keeps behind the host's four.
struct UploadRequest : _CACHE_READ {
  std::shared_ptr<_FS_HANDLE> handle;
  uint64_t total = 0;
};

bool WriteAll(int fd, const char *data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t done = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

// Reserves the file's final size at once; false only when the disk cannot
// hold it (file systems without preallocation are written as they come). A
// file of one chunk is written at once anyway: its write says the same.
bool Reserve(int fd, int64_t size) {
  if (size <= static_cast<int64_t>(kChunkSize)) return true;
  if (fallocate(fd, 0, 0, size) == 0) return true;
  return errno != ENOSPC && errno != EFBIG && errno != EDQUOT;
}

// The source gave a block that does not fit the file (none, too many bytes).
int BadBlock(const _FS_FILE_V2 &file, uint64_t count, uint64_t total, std::string *why) {
  WriteLog(PluginLogger(), LOG_ERROR, "[PROTOCOL  ] Upload source gave %llu bytes at %llu of %llu: %s",
           static_cast<unsigned long long>(count), static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(file.size), file.filename.c_str());
  SetWhy(why, "the data to write did not match the file's size");
  return FAILED;
}

int SourceFailed(int rc, const _FS_FILE_V2 &file, std::string *why) {
  WriteLog(PluginLogger(), LOG_ERROR, "[PROTOCOL  ] Upload source failed (%d): %s", rc,
           file.filename.c_str());
  SetWhy(why, "the data to write did not arrive");
  return FAILED;
}

// Has a pipe that copies file to file write every byte into fd.
int CopyFromFilePipe(int fd, const std::shared_ptr<_FS_HANDLE> &handle, ILocalFilePipe *pipe,
                     const _FS_FILE_V2 &file, std::string *why) {
  const uint64_t size = static_cast<uint64_t>(file.size);
  uint64_t total = 0;
  while (total < size) {
    if (handle && handle->Cancelled()) return READ_CANCELED;
    uint64_t count = 0;
    const int rc = pipe->ReadToFile(total, fd, size - total, &count);
    if (rc == FILE_WRITE_FAILED) {
      SetWhy(why, errno);
      return FILE_WRITE_FAILED;
    }
    if (rc != 0) return SourceFailed(rc, file, why);
    if (count == 0 || count > size - total) return BadBlock(file, count, total, why);
    // A large file's pages start on their way to the disk while the rest is
    // copied, so the flush before its history row has less left to wait for.
    if (size > kFileRangeSize)
      sync_file_range(fd, static_cast<off_t>(total), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
    total += count;
    if (handle && handle->progress) handle->progress(size, total, 0, handle->user);
  }
  return SUCCESS;
}

// Pulls every byte from the source into fd; 0 or the failure's result.
int CopyFromSource(int fd, const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                   const _FS_FILE_V2 &file, std::string *why) {
  if (auto *files = dynamic_cast<ILocalFilePipe *>(source))
    return CopyFromFilePipe(fd, handle, files, file, why);
  const uint64_t size = static_cast<uint64_t>(file.size);
  const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(size, kChunkSize));
  std::unique_ptr<char[]> buffer(new char[capacity]);
  uint64_t total = 0;
  while (total < size) {
    if (handle && handle->Cancelled()) return READ_CANCELED;
    UploadRequest request;
    request.buffer = buffer.get();
    request.offset = total;
    request.capacity = capacity;
    request.count = 0;
    request.handle = handle;
    request.total = size;
    const int rc = source->Read(&request);
    if (rc != 0) return SourceFailed(rc, file, why);
    if (request.count == 0 || request.count > capacity || request.count > size - total)
      return BadBlock(file, request.count, total, why);
    if (!WriteAll(fd, buffer.get(), request.count, total)) {
      SetWhy(why, errno);
      return FILE_WRITE_FAILED;
    }
    total += request.count;
    if (handle && handle->progress) handle->progress(size, total, 0, handle->user);
  }
  return SUCCESS;
}

}  // namespace

int UploadLocalFile(const std::string &parent, const std::shared_ptr<_FS_HANDLE> &handle,
                    ICacheIO *source, _FS_FILE_V2 *file, DeferredSync *deferred,
                    TempSweeper *sweeper, std::string *why) {
  if (!file) return INVALID_PARAMETER;
  WriteLog(PluginLogger(), LOG_MESSAGE, "[PROTOCOL  ] Upload %s/%s", parent.c_str(),
           file->filename.c_str());
  if (!IsSafeName(file->filename)) return INVALID_NAME;
  if (file->size < 0 || (file->size > 0 && !source)) return INVALID_PARAMETER;

  UniqueFd folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) {
    const int error = errno;
    SetWhy(why, error);
    return error == EACCES || error == EPERM ? ACCESS_DENIED : FILE_NOT_FOUND;
  }
  if (sweeper) sweeper->SweepOnce(folder.Get(), parent);
  struct stat existing {};
  const bool exists = fstatat(folder.Get(), file->filename.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    SetWhy(why, "a folder of that name exists");
    return ACCESS_DENIED;
  }

  UploadTempFile temp(folder.Get());
  if (!temp.Valid()) {
    SetWhy(why, temp.Error());
    return temp.Error() == EACCES || temp.Error() == EPERM ? ACCESS_DENIED : FILE_NOT_FOUND;
  }
  if (exists && S_ISREG(existing.st_mode)) fchmod(temp.Fd(), existing.st_mode & 07777);
  if (!Reserve(temp.Fd(), file->size)) {
    SetWhy(why, errno);
    return FILE_WRITE_FAILED;
  }

  const int rc = CopyFromSource(temp.Fd(), handle, source, *file, why);
  if (rc != SUCCESS) return rc;
  // A new file may wait for the flush; one replacing another is flushed
  // before the rename, so a crash never swaps a good copy for a partial one.
  const bool batch = deferred && deferred->Enabled();
  if (!temp.CommitAs(file->filename, !batch || exists)) {
    SetWhy(why, errno);
    WriteLog(PluginLogger(), LOG_ERROR, "[PROTOCOL  ] Upload could not store %s/%s", parent.c_str(),
             file->filename.c_str());
    return FILE_WRITE_FAILED;
  }
  // Noted after the rename and before the host hears of the file: the flush
  // the host asks for before recording it covers its bytes and its new name
  // (a replacement's name too, or a crash could bring the old file back
  // under a history row that says it was copied).
  if (batch) deferred->Note(parent);
  DescribeItemIn(folder.Get(), JoinId(parent, file->filename), file);
  return SUCCESS;
}
