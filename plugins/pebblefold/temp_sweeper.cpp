/*
 * Removes temporary upload files that nobody holds locked. SweepOnce records the folder id, lists
 * the folder and passes each name matching the upload pattern to RemoveIfStale. RemoveIfStale
 * unlinks a regular file only while it holds a read lock on it, and only if the name still leads
 * to that file.
 */
#include "plugins/pebblefold/temp_sweeper.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/write_log.h"
#include "plugins/pebblefold/plugin_log.h"
#include "plugins/pebblefold/unique_fd.h"

bool IsUploadTempName(const char *name) {
  static const char kPrefix[] = ".qf-upload-";
  static const char kSuffix[] = ".tmp";
  const size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  const size_t length = std::strlen(name);
  // 11 prefix, 16 hex and 4 suffix characters: only names of exactly 31 characters can match.
  if (length != prefix + 16 + suffix) return false;
  if (std::strncmp(name, kPrefix, prefix) != 0 || std::strcmp(name + prefix + 16, kSuffix) != 0)
    return false;
  for (size_t i = prefix; i < prefix + 16; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool RemoveIfStale(int dirfd, const char *name) {
  UniqueFd fd(openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return false;
  struct stat opened {};
  if (fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  // A writer holds a write lock: this read lock is refused while it lives.
  // Held until the file is gone, so a writer that opened the file just now
  // fails to lock it and takes another name.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0) return false;
  struct stat named {};
  // The name may have been replaced since the open; only the locked file itself is unlinked.
  if (fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != opened.st_ino ||
      named.st_dev != opened.st_dev)
    return false;
  if (unlinkat(dirfd, name, 0) != 0) return false;
  WriteLog(PluginLogger(), LOG_MESSAGE, "[PROTOCOL  ] Removed the stale temporary file %s", name);
  return true;
}

void TempSweeper::SweepOnce(int dirfd, const std::string &folder) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The folder is recorded before it is read, so only the first of concurrent calls sweeps it,
    // and a failed listing is not retried.
    if (!swept_.insert(folder).second) return;
  }
  // fdopendir takes over the descriptor it is given, so a fresh one is opened and dirfd stays the
  // caller's.
  const int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::unique_ptr<DIR, int (*)(DIR *)> dir(fdopendir(fd), closedir);
  if (!dir) {
    close(fd);
    return;
  }
  while (const dirent *entry = readdir(dir.get()))
    if (IsUploadTempName(entry->d_name)) RemoveIfStale(dirfd, entry->d_name);
}

void TempSweeper::MarkSwept(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  swept_.insert(folder);
}
