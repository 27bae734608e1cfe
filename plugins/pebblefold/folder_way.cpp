/*
 * Tells whether a folder found in a listing is the listed folder or one above it, by stat-ing each
 * path from the listed folder up to "/" and comparing device and inode.
 */
#include "plugins/pebblefold/folder_way.h"

#include <fcntl.h>

#include "plugins/pebblefold/local_ids.h"

bool IsFolderOnWay(const std::string &folder, const ItemStat &st, std::string *which) {
  // A folder reported as no mount root answers false at once.
  if (!st.IsFolder() || (st.mountRootTold && !st.mountRoot)) return false;
  for (std::string on = folder; !on.empty();) {
    ItemStat above;
    if (StatAt(AT_FDCWD, on.c_str(), true, &above) == 0 && above.IsFolder() && above.SameItem(st)) {
      if (which) *which = on;
      return true;
    }
    if (on == "/") break;
    std::string parent, name;
    SplitId(on, &parent, &name);
    on = parent;
  }
  return false;
}

std::string FolderOnWayReason(const std::string &which) {
  return "the item is a folder that leads back to " + which +
         ", a folder on its own way (mounted there again: the same device and inode): not "
         "followed, so the tree is not copied into itself";
}
