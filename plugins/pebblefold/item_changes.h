#pragma once
// Changes to the local disks: moving, creating and deleting items, setting times.
#include <string>

#include "contract/fs_records.h"

// Moves the item `id` into the folder `target` under record->filename, never
// replacing an existing item; on 0 *record describes the moved item. 23 for a
// name that would leave the folder; 17 when `id` does not exist; 22 when the
// move fails (the name is taken, the target is no folder, ...). Any thread.
int MoveItem(const std::string &id, const std::string &target, _FS_FILE_V2 *record);

// Creates the folder record->filename in `parent`; on 0 *record describes it.
// 23 for a name that would leave the folder; 17 when the parent does not
// exist; 22 when it cannot be made (also when the name is taken). On failure
// *why (when given) tells the reason. Any thread.
int CreateFolder(const std::string &parent, _FS_FILE_V2 *record, std::string *why = nullptr);

// Deletes the file (or link) `id`: 0; 17 when it does not exist; 22 when it
// cannot be deleted (folders included). Any thread.
int DeleteFile(const std::string &id);

// Deletes the folder `id` with everything in it, never following links: 0;
// 17 when it does not exist; 28 when it is not a folder; 22 when anything
// could not be removed. Any thread.
int DeleteFolder(const std::string &id);

// Sets the access and modification times of the file `id`, to the millisecond
// (the creation time cannot be set on Linux and is ignored; a time text that
// cannot be read leaves that time as it is), never following a link; on 0
// *out describes the file afterwards. 17 when `id` is not an existing regular
// file (folders and links included); 22 when the times cannot be set.
// Any thread.
int SetItemTimes(const std::string &id, const std::string &crtime, const std::string &lasttime,
                 const std::string &modtime, _FS_FILE_V2 *out);
