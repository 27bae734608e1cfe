#include "plugins/pebblefold/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/pebblefold/plugin_log.h"
#include "plugins/pebblefold/transfer_limits.h"
#include "plugins/pebblefold/unique_fd.h"

int ReadLocalFile(const std::string &id, uint64_t offset, uint64_t length,
                  const std::shared_ptr<_FS_HANDLE> &handle, IFetchCallback *sink) {
  UniqueFd file(open(id.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return FILE_NOT_FOUND;
  struct stat st {};
  if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FILE_NOT_FOUND;
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX) - offset)
    return ACCESS_DENIED;
  if (length == 0) return SUCCESS;
  if (!sink) return INVALID_PARAMETER;

  const size_t capacity = static_cast<size_t>(std::min<uint64_t>(length, kChunkSize));
  std::unique_ptr<char[]> buffer(new char[capacity]);
  uint64_t position = offset;
  uint64_t remaining = length;
  while (remaining > 0) {
    if (handle && handle->Cancelled()) return READ_CANCELED;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, capacity));
    ssize_t got;
    do {
      got = pread(file.Get(), buffer.get(), want, static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return FILE_READ_FAILED;
    if (got == 0) {
      // The file is shorter than asked for (it shrank while being read).
      WriteLog(PluginLogger(), LOG_WARNING, "[PROTOCOL  ] File ended early at %llu: %s",
               static_cast<unsigned long long>(position), id.c_str());
      return FILE_READ_FAILED;
    }
    sink->OnData(position, buffer.get(), static_cast<uint32_t>(got), nullptr);
    position += static_cast<uint64_t>(got);
    remaining -= static_cast<uint64_t>(got);
    if (handle && handle->progress) handle->progress(length, length - remaining, 0, handle->user);
  }
  return SUCCESS;
}
