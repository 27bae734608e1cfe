#include "plugins/pebblefold/item_stat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/iso_time.h"

bool ItemStat::IsFolder() const { return S_ISDIR(mode); }
bool ItemStat::IsFile() const { return S_ISREG(mode); }
bool ItemStat::IsLink() const { return S_ISLNK(mode); }

int StatAt(int dirfd, const char *name, bool follow, ItemStat *out) {
  struct statx sx {};
  const int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
  out->mode = sx.stx_mode;
  out->size = static_cast<int64_t>(sx.stx_size);
  out->modified = sx.stx_mtime.tv_sec;
  out->accessed = sx.stx_atime.tv_sec;
  out->created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  return 0;
}

void FillRecord(const std::string &id, const std::string &name, const ItemStat &st,
                _FS_FILE_V2 *out) {
  out->id = id;
  out->attr = st.IsFolder() ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  out->size = st.IsFolder() ? 0 : st.size;
  out->crtime = UnixToIsoTime(st.created);
  out->lasttime = UnixToIsoTime(st.accessed);
  out->modtime = UnixToIsoTime(st.modified);
  out->filename = name;
}
