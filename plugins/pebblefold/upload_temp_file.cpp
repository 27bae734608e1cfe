#include "plugins/pebblefold/upload_temp_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

// One generator per upload thread, seeded once: opening the system's random
// source for every file cost more than writing a small file. O_EXCL keeps
// the names unique whatever the generator gives.
std::mt19937 &NameRandom() {
  thread_local std::mt19937 random{std::random_device{}()};
  return random;
}

}  // namespace

UploadTempFile::UploadTempFile(int dirfd) : dirfd_(dirfd) {
  std::mt19937 &random = NameRandom();
  for (int attempt = 0; attempt < 16 && !fd_.Valid(); ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".qf-upload-%08x%08x.tmp", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    fd_ = UniqueFd(openat(dirfd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_.Valid()) name_ = name;
    else if (errno != EEXIST) break;
  }
}

UploadTempFile::~UploadTempFile() {
  fd_.Close();
  if (!name_.empty() && !committed_) unlinkat(dirfd_, name_.c_str(), 0);
}

bool UploadTempFile::CommitAs(const std::string &name, bool flush) {
  if (!fd_.Valid()) return false;
  if (flush && fsync(fd_.Get()) != 0) return false;
  if (!fd_.Close()) return false;
  if (renameat(dirfd_, name_.c_str(), dirfd_, name.c_str()) != 0) return false;
  committed_ = true;
  return true;
}
