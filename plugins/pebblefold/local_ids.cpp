/*
 * Builds and splits path ids and checks names that come from other storages.
 */
#include "plugins/pebblefold/local_ids.h"

#include <cstring>

bool IsRootId(const char *id) { return id && std::strcmp(id, kRootId) == 0; }

bool IsPathId(const char *id) { return id && id[0] == '/'; }

std::string JoinId(const std::string &parent, const std::string &name) {
  // Below the root id a mount point path such as "/home" is already the full id.
  if (parent == kRootId) return name;
  // "/" plus "etc" gives "/etc"; "/home" plus "a" gives "/home/a".
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

void SplitId(const std::string &id, std::string *parent, std::string *name) {
  std::string path = id;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  // "/a" has its slash at 0, so its parent is "/"; a name without any slash gets an empty parent.
  if (path == "/" || slash == std::string::npos) {
    *parent = "";
    *name = path;
    return;
  }
  *name = path.substr(slash + 1);
  *parent = slash == 0 ? "/" : path.substr(0, slash);
}

bool IsSafeName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

