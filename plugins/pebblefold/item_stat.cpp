/*
 * Turns a statx result into an ItemStat, and an ItemStat into the host's listing record with
 * millisecond ISO times.
 */
#include "plugins/pebblefold/item_stat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "common/iso_time.h"

bool ItemStat::IsFolder() const { return S_ISDIR(mode); }
bool ItemStat::IsFile() const { return S_ISREG(mode); }
bool ItemStat::IsLink() const { return S_ISLNK(mode); }

int StatAt(int dirfd, const char *name, bool follow, ItemStat *out) {
  struct statx sx {};
  // AT_STATX_SYNC_AS_STAT keeps plain stat's syncing behaviour; the birth time is asked for but
  // may not come back.
  const int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
  out->mode = sx.stx_mode;
  out->size = static_cast<int64_t>(sx.stx_size);
  out->modified = sx.stx_mtime.tv_sec;
  out->modifiedNs = static_cast<int32_t>(sx.stx_mtime.tv_nsec);
  out->accessed = sx.stx_atime.tv_sec;
  out->accessedNs = static_cast<int32_t>(sx.stx_atime.tv_nsec);
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  // Where stx_mask lacks STATX_BTIME the file system gave no birth time, so the modification time
  // is used instead.
  out->created = born ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  out->createdNs = static_cast<int32_t>(born ? sx.stx_btime.tv_nsec : sx.stx_mtime.tv_nsec);
  out->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out->inode = sx.stx_ino;
  // The mask says whether the kernel reports mount roots at all; only then is mountRoot
  // meaningful.
  out->mountRootTold = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
  out->mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return 0;
}

void FillRecord(const std::string &id, const std::string &name, const ItemStat &st,
                _FS_FILE_V2 *out) {
  out->id = id;
  out->attr = st.IsFolder() ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  out->size = st.IsFolder() ? 0 : st.size;
  // Nanoseconds are cut to milliseconds: 123456789 ns becomes 123 ms.
  out->crtime = UnixToIsoTimeMs(st.created, st.createdNs / 1000000);
  out->lasttime = UnixToIsoTimeMs(st.accessed, st.accessedNs / 1000000);
  out->modtime = UnixToIsoTimeMs(st.modified, st.modifiedNs / 1000000);
  out->filename = name;
}
