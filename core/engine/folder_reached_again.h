#pragma once
// A loop is any folder the walk reaches again, whatever the storage shows.
// Where the storage tells such a folder itself (a local folder: its links
// and the device and inode of each folder; FTP and SFTP links shown as
// links), its word decides and nothing here is asked. A storage that names
// its items by path and shows a link to a folder as the folder it leads to,
// under a path of its own, gives nothing else to tell the two apart: there
// the walk tells such a folder by what it shows, and only where the walk
// would otherwise never end.
//
// A folder that lists, entry for entry (names, kinds, sizes and times, see
// ListingDigest), what a folder on its way lists may well be a plain one:
// a chain of folders of one name made within one clock tick, a folder
// copied into a sub-folder of itself. A plain tree's repetition ends: going
// the way between the two again and again from the folder, listing only,
// some folder lists otherwise. A link back repeats without end, until the
// storage refuses the path (a file system refuses a path through 40 links)
// or the path grows longer than any file system serves. So a folder is
// taken for one reached again only when the repetition goes on, folder
// after folder, until the storage refuses a path well below it, or past
// the longest path a plain folder can have. A folder that lists as it did
// one way round before but for folders it no longer shows as folders, the
// next one of the way among them (links the storage cannot enter there:
// left out, or shown as empty files), is as refused. Only a listing that
// repeats one above costs these listings; each folder followed is listed
// once a run.
#include <atomic>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/protocol.h"
#include "core/engine/file_tree.h"

// Folders followed below the one judged before a refused path counts as
// the end of a loop: a plain chain whose last folder cannot be read, or
// holds what the others hold but the next folder, is no loop, and a loop
// through links repeats some 40 links deep.
constexpr size_t kFollowedBeforeRefusal = 16;
// No file system serves a path longer than this (bytes): a repetition that
// goes on past it is no plain tree.
constexpr size_t kLongestPlainPath = 4096;

// The listings the repetitions of one walk went through, by folder id: a
// deeper folder of the same chain follows the same way from what is known.
// Run thread.
class FollowedListings {
 public:
  struct Listed {
    int result = -1;
    ListingDigest shown;
    std::vector<std::pair<std::string, std::string>> folders;  // name, id
    std::deque<_FS_FILE_V2> entries;
  };
  // The listing of `id`, listed through protocol the first time, the
  // folders `ahead` (ids likely asked for next) listed beside it at once.
  const Listed &Of(IProtocol_V2 &protocol, const std::string &id,
                   const std::vector<std::string> &ahead = {});
  void Clear() { listed_.clear(); }
  // Listings made (not found known) since the walk began.
  size_t Made() const { return made_; }

 private:
  std::unordered_map<std::string, Listed> listed_;
  size_t made_ = 0;
};

// The folder on folder's way up (its parent, its parent's parent, ... up to
// the root) whose last listing showed what folder's shows: the nearest one,
// or with `after` the next one above `after`; null when there is none.
const File *ShownAbove(const File *folder, const File *after = nullptr);

// Keeps what folder's whole listing shows (folder->shown), then answers the
// folder above that it is reached again as, or null: one that lists as it
// does (ShownAbove), the way between them repeating below folder without
// end (see above), followed through protocol. A walk that is `stopped`
// meanwhile ends the following: null. Run thread.
const File *FolderReachedAgain(File *folder, const FolderListing &listing, IProtocol_V2 &protocol,
                               FollowedListings *followed,
                               const std::atomic<bool> *stopped = nullptr);
