/*
 * Deletes a folder tree through descriptors, never paths: RemoveFolderAt opens each folder without
 * following links, unlinks its non-folder entries, recurses into subfolders relative to the open
 * folder, then removes the emptied folder from its parent. A failure is remembered while the walk
 * goes on.
 */
#include "plugins/pebblefold/remove_tree.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

// Empties and removes the folder `name` of `parentfd`.
bool RemoveFolderAt(int parentfd, const char *name) {
  const int fd = openat(parentfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent *entry = readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode))
      ok = RemoveFolderAt(dirfd(dir.get()), entry->d_name) && ok;
    else
      ok = unlinkat(dirfd(dir.get()), entry->d_name, 0) == 0 && ok;
  }
  // Closes the listing before the folder itself is removed from its parent.
  dir.reset();
  return unlinkat(parentfd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool RemoveTree(const char *path) { return path && RemoveFolderAt(AT_FDCWD, path); }
