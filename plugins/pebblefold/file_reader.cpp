#include "plugins/pebblefold/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "common/aerror.h"
#include "common/whole_file_read.h"
#include "common/write_log.h"
#include "plugins/pebblefold/failure_text.h"
#include "plugins/pebblefold/folder_way.h"
#include "plugins/pebblefold/local_ids.h"
#include "plugins/pebblefold/plugin_log.h"
#include "plugins/pebblefold/transfer_limits.h"
#include "plugins/pebblefold/unique_fd.h"

namespace {

bool SameVersion(const struct stat &a, const struct stat &b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads [offset, offset + length) of fd in chunks handed to sink.
int ReadChunks(int fd, const std::string &id, uint64_t offset, uint64_t length,
               const std::shared_ptr<_FS_HANDLE> &handle, IFetchCallback *sink,
               std::string *why) {
  const size_t capacity = static_cast<size_t>(std::min<uint64_t>(length, kChunkSize));
  std::unique_ptr<char[]> buffer(new char[capacity]);
  uint64_t position = offset;
  uint64_t remaining = length;
  while (remaining > 0) {
    if (handle && handle->Cancelled()) return READ_CANCELED;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, capacity));
    ssize_t got;
    do {
      got = pread(fd, buffer.get(), want, static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      SetWhy(why, errno);
      return FILE_READ_FAILED;
    }
    if (got == 0) {
      // The file is shorter than asked for (it shrank while being read).
      WriteLog(PluginLogger(), LOG_WARNING, "[PROTOCOL  ] File ended early at %llu: %s",
               static_cast<unsigned long long>(position), id.c_str());
      SetWhy(why, "the file ended early");
      return FILE_READ_FAILED;
    }
    sink->OnData(position, buffer.get(), static_cast<uint32_t>(got), nullptr);
    position += static_cast<uint64_t>(got);
    remaining -= static_cast<uint64_t>(got);
    if (handle && handle->progress) handle->progress(length, length - remaining, 0, handle->user);
  }
  return SUCCESS;
}

// Hands [offset, offset + length) of fd to a pipe that takes whole file
// ranges, one range after another.
int LendFile(int fd, uint64_t offset, uint64_t length, const std::shared_ptr<_FS_HANDLE> &handle,
             ILocalFilePipe *pipe, std::string *why) {
  uint64_t position = offset;
  uint64_t remaining = length;
  while (remaining > 0) {
    if (handle && handle->Cancelled()) return READ_CANCELED;
    const uint64_t range = std::min(remaining, kFileRangeSize);
    errno = 0;
    const int rc = pipe->OnFile(position, fd, range);
    if (rc != SUCCESS) {
      if (handle && handle->Cancelled()) return READ_CANCELED;
      if (rc == FILE_READ_FAILED && errno != 0)
        SetWhy(why, errno);
      else if (rc == FILE_READ_FAILED)
        SetWhy(why, "the file ended early");
      else
        SetWhy(why, "the copy stopped before the whole file was taken");
      return FILE_READ_FAILED;
    }
    position += range;
    remaining -= range;
    if (handle && handle->progress) handle->progress(length, length - remaining, 0, handle->user);
  }
  return SUCCESS;
}

// A whole-file read of a file whose size is not the one asked for: the size
// told to the host. 8.
int OtherSize(IWholeFileSink *whole, const std::string &id, const struct stat &st, uint64_t length,
              std::string *why) {
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  whole->OnFileLength(size);
  WriteLog(PluginLogger(), LOG_WARNING, "[PROTOCOL  ] File holds %llu bytes, not %llu: %s",
           static_cast<unsigned long long>(size), static_cast<unsigned long long>(length), id.c_str());
  const std::string text =
      "the file holds " + std::to_string(size) + " bytes, not the " + std::to_string(length) + " asked for";
  SetWhy(why, text.c_str());
  return FILE_READ_FAILED;
}

}  // namespace

int ReadLocalFile(const std::string &id, uint64_t offset, uint64_t length,
                  const std::shared_ptr<_FS_HANDLE> &handle, IFetchCallback *sink,
                  std::string *why) {
  // Without blocking: a FIFO swapped in after the listing would otherwise
  // wait for a writer for ever.
  UniqueFd file(open(id.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) {
    const int error = errno;
    SetWhy(why, error);
    return error == EACCES || error == EPERM ? ACCESS_DENIED : FILE_NOT_FOUND;
  }
  struct stat st {};
  if (fstat(file.Get(), &st) != 0) {
    SetWhy(why, errno);
    return FILE_NOT_FOUND;
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder on its own way, which a listing hands over as a file.
    std::string parent, name, again;
    SplitId(id, &parent, &name);
    ItemStat folder;
    if (S_ISDIR(st.st_mode) && StatAt(AT_FDCWD, id.c_str(), true, &folder) == 0 &&
        IsFolderOnWay(parent, folder, &again)) {
      SetWhy(why, FolderOnWayReason(again).c_str());
      return INVALID_NAME;
    }
    SetWhy(why, "not a regular file");
    return FILE_NOT_FOUND;
  }
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX) - offset) {
    SetWhy(why, "offset out of range");
    return ACCESS_DENIED;
  }
  // A read of the whole file is held to the file as it is now, not to the
  // size it was listed with (0 included): another size is told, and the
  // host reads again.
  IWholeFileSink *whole = WholeFileSinkOf(sink, offset);
  if (whole && static_cast<uint64_t>(st.st_size) != length) return OtherSize(whole, id, st, length, why);
  if (length == 0) return SUCCESS;
  if (!sink) return INVALID_PARAMETER;

  auto *files = dynamic_cast<ILocalFilePipe *>(sink);
  const int rc = files ? LendFile(file.Get(), offset, length, handle, files, why)
                       : ReadChunks(file.Get(), id, offset, length, handle, sink, why);
  if (rc != SUCCESS) return rc;
  // A file rewritten in place while it was read may have given a torn copy:
  // the host copies it again rather than keep a mix of two versions.
  struct stat after {};
  const bool looked = fstat(file.Get(), &after) == 0;
  if (!looked || !SameVersion(st, after)) {
    // Grown or cut meanwhile: the whole file is read again at its new size.
    if (whole && looked && after.st_size != st.st_size) return OtherSize(whole, id, after, length, why);
    WriteLog(PluginLogger(), LOG_WARNING, "[PROTOCOL  ] File changed while it was read: %s",
             id.c_str());
    SetWhy(why, "the file changed while it was read");
    return FILE_READ_FAILED;
  }
  return SUCCESS;
}
