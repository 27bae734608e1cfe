#pragma once
// A loop is any folder the walk reaches again, whatever the storage shows.
// A storage that names its items by path shows a link to a folder as the
// folder it leads to, under a path of its own; where it gives nothing else
// to tell the two apart (no path with the links resolved, no id of the
// item), the walk tells such a folder by what it shows: its listing is,
// entry for entry (names, kinds, sizes and times, see ListingDigest), the
// listing of a folder the walk came through to reach it.
//
// No folder of a tree without links lists what a folder above it lists,
// unless the tree repeats itself: each folder on the way lists the next
// one, so an empty folder never matches, and a folder holding one of its
// own name matches only when both hold nothing else and show one time (a
// chain of such folders made within a second). Such a chain is told apart
// by going the way once more: below a folder reached again lies again each
// folder of the way down from the one it repeats, listing as that one did.
// Only a listing that repeats one above costs these listings.
#include "contract/protocol.h"
#include "core/engine/file_tree.h"

// The folder on folder's way up (its parent, its parent's parent, ... up to
// the root) whose last listing showed what folder's shows: the nearest one,
// or with `after` the next one above `after`; null when there is none.
const File *ShownAbove(const File *folder, const File *after = nullptr);

// Keeps what folder's whole listing shows (folder->shown), then answers the
// folder above that it is reached again as (ShownAbove, with the way below
// it gone once more through protocol and listing alike), or null. Run thread.
const File *FolderReachedAgain(File *folder, const FolderListing &listing, IProtocol_V2 &protocol);
