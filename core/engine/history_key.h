#pragma once
// The key of a source file's row in the profile's history: the file's id.
// An item that its storage lists in several folders (more than one parent)
// is copied once per folder, and each copy needs a row of its own, or the
// row of one copy would stand for both and the other would be copied again
// on every run: its key is the id, a newline (never part of an id) and the
// copy's path below the root ("/a/b/file").
#include <string>

#include "contract/fs_records.h"

std::string HistoryKey(const _FS_FILE_V2 &record, const std::string &path);
