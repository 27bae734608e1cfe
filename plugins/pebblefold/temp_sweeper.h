#pragma once
// Temporary files of uploads that a killed program left behind. A live upload
// holds an open-file-description lock on its temporary file for as long as it
// writes (UploadTempFile); a file of that name pattern that nobody holds
// locked is stale and is removed, by this program or another writing the same
// folder, without ever touching another program's live file.
#include <mutex>
#include <string>
#include <unordered_set>

// ".qf-upload-<16 hex digits>.tmp".
bool IsUploadTempName(const char *name);
// Removes the temporary file `name` of the folder `dirfd` when nobody holds
// its lock; true when it was removed. Any thread.
bool RemoveIfStale(int dirfd, const char *name);

// Remembers the folders already swept by one protocol object, so each is
// read for stale files once per object (the first upload into it, or its
// listing as a target), not once per file.
class TempSweeper {
 public:
  // Sweeps the folder `dirfd` (id `folder`) unless it was swept already.
  void SweepOnce(int dirfd, const std::string &folder);
  // Notes a folder that a listing swept while reading it.
  void MarkSwept(const std::string &folder);

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> swept_;
};
