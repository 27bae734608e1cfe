#include "plugins/pebblefold/item_changes.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "plugins/pebblefold/folder_listing.h"
#include "plugins/pebblefold/item_stat.h"
#include "plugins/pebblefold/local_ids.h"
#include "plugins/pebblefold/remove_tree.h"

namespace {

bool Exists(const std::string &id, ItemStat *st) {
  return StatAt(AT_FDCWD, id.c_str(), false, st) == 0;
}

// The time a text names, or UTIME_OMIT when it cannot be read.
timespec TimeOf(const std::string &text) {
  timespec ts{0, UTIME_OMIT};
  SYSTEMTIME st;
  FILETIME ft;
  if (IsoTimeToSystemTime(text, &st) == 6 && SystemTimeToFileTime(st, &ft)) {
    ts.tv_sec = static_cast<time_t>(FileTimeToUnix(ft));
    ts.tv_nsec = 0;
  }
  return ts;
}

}  // namespace

int MoveItem(const std::string &id, const std::string &target, _FS_FILE_V2 *record) {
  if (!record) return INVALID_PARAMETER;
  if (!IsSafeName(record->filename)) return INVALID_NAME;
  ItemStat st;
  if (!Exists(id, &st)) return FILE_NOT_FOUND;
  const std::string moved = JoinId(target, record->filename);
  if (renameat2(AT_FDCWD, id.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) != 0)
    return ACCESS_DENIED;
  DescribeItem(moved, record);
  return SUCCESS;
}

int CreateFolder(const std::string &parent, _FS_FILE_V2 *record) {
  if (!record) return INVALID_PARAMETER;
  if (!IsSafeName(record->filename)) return INVALID_NAME;
  ItemStat st;
  if (StatAt(AT_FDCWD, parent.c_str(), true, &st) != 0) return FILE_NOT_FOUND;
  const std::string folder = JoinId(parent, record->filename);
  if (mkdir(folder.c_str(), 0777) != 0) return ACCESS_DENIED;
  DescribeItem(folder, record);
  return SUCCESS;
}

int DeleteFile(const std::string &id) {
  ItemStat st;
  if (!Exists(id, &st)) return FILE_NOT_FOUND;
  if (st.IsFolder() || unlink(id.c_str()) != 0) return ACCESS_DENIED;
  return SUCCESS;
}

int DeleteFolder(const std::string &id) {
  ItemStat st;
  if (!Exists(id, &st)) return FILE_NOT_FOUND;
  if (!st.IsFolder()) return INVALID_DIRECTORY;
  return RemoveTree(id.c_str()) ? SUCCESS : ACCESS_DENIED;
}

int SetItemTimes(const std::string &id, const std::string &, const std::string &lasttime,
                 const std::string &modtime, _FS_FILE_V2 *out) {
  ItemStat st;
  if (StatAt(AT_FDCWD, id.c_str(), true, &st) != 0 || !st.IsFile()) return FILE_NOT_FOUND;
  const timespec times[2] = {TimeOf(lasttime), TimeOf(modtime)};
  if (utimensat(AT_FDCWD, id.c_str(), times, 0) != 0) return ACCESS_DENIED;
  if (out) DescribeItem(id, out);
  return SUCCESS;
}
