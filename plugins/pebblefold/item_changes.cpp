/*
 * Carries out item changes on the local disk by path. Each change checks its input and makes one
 * system call. On success it refreshes the caller's record through DescribeItem.
 */
#include "plugins/pebblefold/item_changes.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "plugins/pebblefold/failure_text.h"
#include "plugins/pebblefold/folder_listing.h"
#include "plugins/pebblefold/item_stat.h"
#include "plugins/pebblefold/local_ids.h"
#include "plugins/pebblefold/remove_tree.h"

namespace {

// Does not follow a final link, so a dangling link still exists and a link to a folder is not a
// folder here.
bool Exists(const std::string &id, ItemStat *st) {
  return StatAt(AT_FDCWD, id.c_str(), false, st) == 0;
}

// The time a text names, to the millisecond, or UTIME_OMIT when it cannot be read.
timespec TimeOf(const std::string &text) {
  // UTIME_OMIT in tv_nsec makes utimensat leave that time unchanged.
  timespec ts{0, UTIME_OMIT};
  SYSTEMTIME st;
  FILETIME ft;
  if (IsoTimeToSystemTime(text, &st) == 6 && SystemTimeToFileTime(st, &ft)) {
    ts.tv_sec = static_cast<time_t>(FileTimeToUnix(ft));
    // Milliseconds to nanoseconds: 250 ms becomes 250000000.
    ts.tv_nsec = static_cast<long>(IsoTimeMilliseconds(text)) * 1000000L;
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
  // RENAME_NOREPLACE makes a taken name fail instead of being overwritten; every failure, a move
  // across file systems too, maps to ACCESS_DENIED.
  if (renameat2(AT_FDCWD, id.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) != 0)
    return ACCESS_DENIED;
  DescribeItem(moved, record);
  return SUCCESS;
}

int CreateFolder(const std::string &parent, _FS_FILE_V2 *record, std::string *why) {
  if (!record) return INVALID_PARAMETER;
  if (!IsSafeName(record->filename)) return INVALID_NAME;
  ItemStat st;
  if (const int error = StatAt(AT_FDCWD, parent.c_str(), true, &st)) {
    SetWhy(why, error);
    return FILE_NOT_FOUND;
  }
  const std::string folder = JoinId(parent, record->filename);
  // The 0777 mode is narrowed by the process umask.
  if (mkdir(folder.c_str(), 0777) != 0) {
    SetWhy(why, errno);
    return ACCESS_DENIED;
  }
  DescribeItem(folder, record);
  return SUCCESS;
}

int DeleteFile(const std::string &id) {
  ItemStat st;
  if (!Exists(id, &st)) return FILE_NOT_FOUND;
  // A link is unlinked itself, never its target.
  if (st.IsFolder() || unlink(id.c_str()) != 0) return ACCESS_DENIED;
  return SUCCESS;
}

int DeleteFolder(const std::string &id) {
  ItemStat st;
  if (!Exists(id, &st)) return FILE_NOT_FOUND;
  if (!st.IsFolder()) return INVALID_DIRECTORY;
  // A link to a folder fails the IsFolder check above, so only a real folder is removed.
  return RemoveTree(id.c_str()) ? SUCCESS : ACCESS_DENIED;
}

int SetItemTimes(const std::string &id, const std::string &, const std::string &lasttime,
                 const std::string &modtime, _FS_FILE_V2 *out) {
  // Never through a link: a link put where a copied file was would have the
  // times of whatever it points to changed.
  ItemStat st;
  if (StatAt(AT_FDCWD, id.c_str(), false, &st) != 0 || !st.IsFile()) return FILE_NOT_FOUND;
  // Index 0 is the access time, index 1 the modification time.
  const timespec times[2] = {TimeOf(lasttime), TimeOf(modtime)};
  if (utimensat(AT_FDCWD, id.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return ACCESS_DENIED;
  if (out) DescribeItem(id, out);
  return SUCCESS;
}
