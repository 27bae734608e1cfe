#pragma once
// The temporary file an upload writes into: created next to the target under a
// fresh hidden name, removed when the object goes unless it was moved into place.
#include <string>

#include "plugins/pebblefold/unique_fd.h"

class UploadTempFile {
 public:
  // Creates the file in the folder `dirfd` (not owned, must outlive this).
  explicit UploadTempFile(int dirfd);
  ~UploadTempFile();
  UploadTempFile(const UploadTempFile &) = delete;
  UploadTempFile &operator=(const UploadTempFile &) = delete;

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  // Flushes (unless `flush` is false: the caller makes it durable later),
  // closes and renames the file over `name` in the folder; false (and the
  // temporary file removed later) when any step fails.
  bool CommitAs(const std::string &name, bool flush = true);

 private:
  int dirfd_;
  std::string name_;
  UniqueFd fd_;
  bool committed_ = false;
};
