#pragma once
// The folders on an item's way: its path's folders, from the top ("/") down
// to its own folder. A folder that is one of them again (the same device
// and inode: a bind mount of it below itself) leads a walk back into
// itself; the file system tells it, so no listing is compared.
#include <string>

#include "plugins/pebblefold/item_stat.h"

// Whether the folder `st`, found in the folder `folder` (an absolute path
// id), is `folder` itself or a folder above it; *which (when given) gets
// that folder's path. Only a folder something is mounted on can be one of
// them (folders have no second name but by a mount): any other answers
// false at once where the system tells mount points. Any thread.
bool IsFolderOnWay(const std::string &folder, const ItemStat &st, std::string *which = nullptr);

// The reason a folder on its own way is not followed, naming the folder it
// is the same as.
std::string FolderOnWayReason(const std::string &which);
