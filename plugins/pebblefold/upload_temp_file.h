#pragma once
// The temporary file an upload writes into: created next to the target under a
// fresh hidden name (".qf-upload-<16 hex digits>.tmp"), locked with an
// open-file-description lock for as long as it is written (so no sweep of
// stale temporary files, in this program or another, removes it; see
// temp_sweeper.h), removed when the object goes unless it was moved into place.
#include <string>

#include "plugins/pebblefold/unique_fd.h"

class UploadTempFile {
 public:
  // Creates and locks the file in the folder `dirfd` (not owned, must outlive this).
  explicit UploadTempFile(int dirfd);
  ~UploadTempFile();
  UploadTempFile(const UploadTempFile &) = delete;
  UploadTempFile &operator=(const UploadTempFile &) = delete;

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  // The errno value of a failed creation (0 when Valid).
  int Error() const { return error_; }
  const std::string &Name() const { return name_; }
  // Flushes (unless `flush` is false: the caller makes it durable later),
  // renames the file over `name` in the folder while it is still locked, then
  // closes it; false (and errno set) when any step fails. A file whose close
  // fails after the rename is in place but reported as failed.
  bool CommitAs(const std::string &name, bool flush = true);

 private:
  int dirfd_;
  std::string name_;
  UniqueFd fd_;
  int error_ = 0;
  bool committed_ = false;
};
