#pragma once
// Listing a folder and describing one item of the local disks.
#include <string>

#include "contract/host_services.h"

class TempSweeper;

// Hands every entry of the folder `id` to `list` (never "." or ".."; hidden
// items included). Folder links are skipped so a walk cannot loop, file links
// are reported with their target's size and times, special files (pipes,
// sockets, devices) are skipped; each skip is logged. A name that is not UTF-8
// is handed over as the disk holds it: the host reports it as a file it cannot
// copy instead of losing it in silence. A folder that is the listed folder
// or one above it again (mounted below itself) is handed over as a file
// that Read refuses, saying why: a walk never goes into it.
// 0; 17 when the path does not exist; 28 when it is not a folder; 22 when it
// cannot be opened; 8 when reading it fails halfway. On failure *why (when
// given) tells the reason. With a `sweeper` (the object writes into this
// storage) stale upload temporary files are removed and not listed.
// Any thread.
int ListFolder(const std::string &id, IFileList *list, TempSweeper *sweeper = nullptr,
               std::string *why = nullptr);

// Fills `out` (all but parents) for the file or folder `id`, following a final
// link; the id is rebuilt from its folder and name. 0, or 17 when there is no
// such file or folder. Any thread.
int DescribeItem(const std::string &id, _FS_FILE_V2 *out);
// The same, with the item's name looked up in folder, the open folder of id
// (AT_FDCWD: the whole id): no walk along the path for an item just written.
int DescribeItemIn(int folder, const std::string &id, _FS_FILE_V2 *out);
