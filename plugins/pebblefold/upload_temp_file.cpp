#include "plugins/pebblefold/upload_temp_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One generator per upload thread, seeded once: opening the system's random
// source for every file cost more than writing a small file. O_EXCL keeps
// the names unique whatever the generator gives.
std::mt19937 &NameRandom() {
  thread_local std::mt19937 random{std::random_device{}()};
  return random;
}

// Takes the write lock that marks the file as live. False when a sweep holds
// it (it is about to remove the file) or the name no longer leads to this
// file (a sweep removed it before the lock was taken). A file system without
// such locks takes the file unlocked: no sweep can lock, so none removes it.
bool LockAsLive(int dirfd, const char *name, int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) return false;
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

}  // namespace

UploadTempFile::UploadTempFile(int dirfd) : dirfd_(dirfd) {
  std::mt19937 &random = NameRandom();
  for (int attempt = 0; attempt < 16 && !fd_.Valid(); ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".qf-upload-%08x%08x.tmp", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    UniqueFd fd(openat(dirfd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.Valid()) {
      error_ = errno;
      if (error_ != EEXIST) break;
      continue;
    }
    if (!LockAsLive(dirfd_, name, fd.Get())) {
      error_ = EAGAIN;  // a sweep has it: the name is the sweep's to remove
      continue;
    }
    fd_ = std::move(fd);
    name_ = name;
    error_ = 0;
  }
}

UploadTempFile::~UploadTempFile() {
  // Removed while still locked, so nobody else can take it for stale first.
  if (!name_.empty() && !committed_) unlinkat(dirfd_, name_.c_str(), 0);
  fd_.Close();
}

bool UploadTempFile::CommitAs(const std::string &name, bool flush) {
  if (!fd_.Valid()) return false;
  if (flush && fsync(fd_.Get()) != 0) return false;
  if (renameat(dirfd_, name_.c_str(), dirfd_, name.c_str()) != 0) return false;
  committed_ = true;
  return fd_.Close();
}
