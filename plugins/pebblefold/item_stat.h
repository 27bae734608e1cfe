#pragma once
// What the file system says about one item, and the interface record made of it.
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "contract/fs_records.h"

struct ItemStat {
  mode_t mode = 0;
  int64_t size = 0;
  int64_t created = 0;  // seconds; the modification time where the file system keeps none
  int64_t accessed = 0;
  int64_t modified = 0;
  int32_t createdNs = 0;  // the nanoseconds of each
  int32_t accessedNs = 0;
  int32_t modifiedNs = 0;
  // Which item it is: no two folders of one file system share these.
  uint64_t device = 0;
  uint64_t inode = 0;
  // A folder another file system (or a bind mount) is mounted on; told
  // only where the system tells it (mountRootTold).
  bool mountRoot = false;
  bool mountRootTold = false;

  bool IsFolder() const;
  bool IsFile() const;
  bool IsLink() const;
  // The same item as `other` (device and inode).
  bool SameItem(const ItemStat &other) const { return device == other.device && inode == other.inode; }
};

// statx of `name` relative to `dirfd` (AT_FDCWD for absolute paths), following
// a final symbolic link only when `follow`. 0, or the errno value.
int StatAt(int dirfd, const char *name, bool follow, ItemStat *out);

// Fills `out` as a listing entry: id, attr, size (0 for folders), the three
// times as ISO texts with their milliseconds (a change within one second
// still shows), filename. data and parents are left as they are.
void FillRecord(const std::string &id, const std::string &name, const ItemStat &st,
                _FS_FILE_V2 *out);
