/*
 * Lists one folder and describes single items for the host. ListFolder checks the path and opens
 * it as a directory stream. For each entry it skips the dot entries and stale upload temporaries,
 * and filters links and special files through EntryStat. It then fills one reused record and turns
 * a folder that leads back up its own path into a file. DescribeItem and DescribeItemIn stat one
 * item, following a final link.
 */
#include "plugins/pebblefold/folder_listing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/pebblefold/failure_text.h"
#include "plugins/pebblefold/folder_way.h"
#include "plugins/pebblefold/item_stat.h"
#include "plugins/pebblefold/local_ids.h"
#include "plugins/pebblefold/plugin_log.h"
#include "plugins/pebblefold/temp_sweeper.h"

namespace {

// Lets unique_ptr call closedir, which also closes the descriptor that fdopendir took over.
struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// The stat of a listing entry as it should be reported, or false to skip it.
bool EntryStat(int dirfd, const std::string &folder, const char *name, ItemStat *st) {
  if (StatAt(dirfd, name, false, st) != 0) return false;  // gone meanwhile
  // For a link, st is overwritten with the target's stat, so a link to a 10-byte file is listed as
  // a 10-byte file with the target's times.
  if (st->IsLink()) {
    if (StatAt(dirfd, name, true, st) != 0) {
      WriteLog(PluginLogger(), LOG_DEBUG, "[PROTOCOL  ] Skipped a broken link in %s",
               folder.c_str());
      return false;
    }
    if (st->IsFolder()) {
      WriteLog(PluginLogger(), LOG_MESSAGE, "[PROTOCOL  ] Skipped folder link %s/%s",
               folder.c_str(), name);
      return false;
    }
  }
  if (!st->IsFolder() && !st->IsFile()) {
    WriteLog(PluginLogger(), LOG_DEBUG, "[PROTOCOL  ] Skipped special file %s/%s", folder.c_str(),
             name);
    return false;
  }
  return true;
}

}  // namespace

int ListFolder(const std::string &id, IFileList *list, TempSweeper *sweeper, std::string *why) {
  ItemStat self;
  // Follows a final link, so a link to a folder can itself be listed; any stat error counts as
  // missing.
  if (const int error = StatAt(AT_FDCWD, id.c_str(), true, &self)) {
    SetWhy(why, error);
    return FILE_NOT_FOUND;
  }
  if (!self.IsFolder()) {
    SetWhy(why, "not a folder");
    return INVALID_DIRECTORY;
  }
  const int fd = open(id.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetWhy(why, errno);
    return ACCESS_DENIED;
  }
  // On success the stream owns fd; on failure it does not, hence the close below.
  UniqueDir dir(fdopendir(fd));
  if (!dir) {
    SetWhy(why, errno);
    close(fd);
    return ACCESS_DENIED;
  }
  if (sweeper) sweeper->MarkSwept(id);
  // One record for every entry: its strings keep their room from one entry
  // to the next instead of being made anew for each.
  _FS_FILE_V2 record;
  for (;;) {
    // readdir returns null both at the end and on an error; only a reset errno tells the two
    // apart.
    errno = 0;
    const dirent *entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) {
        SetWhy(why, errno);
        return FILE_READ_FAILED;
      }
      break;
    }
    const char *name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // When RemoveIfStale returns false, the temporary falls through and is listed like any other
    // entry.
    if (sweeper && IsUploadTempName(name) && RemoveIfStale(dirfd(dir.get()), name)) continue;
    ItemStat st;
    if (!EntryStat(dirfd(dir.get()), id, name, &st)) continue;
    FillRecord(JoinId(id, name), name, st, &record);
    std::string again;
    if (IsFolderOnWay(id, st, &again)) {
      // Handed on as a file no read takes (Read says why): the host shows
      // it in a row and walks nothing below it.
      WriteLog(PluginLogger(), LOG_WARNING, "[PROTOCOL  ] Folder %s/%s not followed: the same as %s",
               id.c_str(), name, again.c_str());
      record.attr = FS_ATTR_FILE;
      record.size = 0;
    }
    // The record is reused and FillRecord leaves parents alone, so id is pushed by the first entry
    // only and kept by all the rest.
    if (record.parents.empty()) record.parents.push_back(id);
    if (list) list->Add(&record);
  }
  return SUCCESS;
}

int DescribeItem(const std::string &id, _FS_FILE_V2 *out) { return DescribeItemIn(AT_FDCWD, id, out); }

int DescribeItemIn(int folder, const std::string &id, _FS_FILE_V2 *out) {
  std::string parent, name;
  // SplitId drops trailing slashes: "/a/b/" gives parent "/a", name "b" and the id "/a/b"; "/"
  // gives an empty parent, so the name "/" is the id.
  SplitId(id, &parent, &name);
  ItemStat st;
  if (StatAt(folder, folder == AT_FDCWD ? id.c_str() : name.c_str(), true, &st) != 0)
    return FILE_NOT_FOUND;
  if (!st.IsFolder() && !st.IsFile()) return FILE_NOT_FOUND;
  FillRecord(parent.empty() ? name : JoinId(parent, name), name, st, out);
  return SUCCESS;
}
