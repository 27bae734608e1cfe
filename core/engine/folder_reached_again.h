#pragma once
// A loop is any folder the walk reaches again, whatever the storage shows.
// Where the storage tells such a folder itself (a local folder: its links
// and the device and inode of each folder; FTP and SFTP links shown as
// links), its word decides and nothing here is asked. A storage that shows
// a link to a folder as the folder it leads to, under a path of its own,
// gives nothing else to tell the two apart: there the walk tells such a
// folder by what it shows.
//
// A folder that lists, entry for entry (names, kinds and sizes, see
// ListingDigest), what a folder on its way lists (the folder above) may be
// a link back or a plain folder: a chain of folders of one name, a folder
// copied into a sub-folder of itself. The entries' times are no part of
// it: a storage that keeps what it listed (a cache) may show a folder as it
// was when it last read it there, another path to it as it is now. What
// the way between the two does further down tells them apart. Below a link
// back it lists the same at every depth the storage serves; a plain tree
// repeats it only as often as someone made it to: a chain of one name
// rarely past 30 levels, a folder copied into itself a few times. So a
// folder is taken for one reached again where the way, gone
// kRepeatsOfOneFolder times (a way of one folder) or kRepeatsOfLongerWay
// times (a longer way) from the folder above, still lists the same there
// (the far folder).
//
// A storage stops serving a way through links at its link limit (some 40
// links in one path): it fails the folder there with an error a plain folder
// it shows does not get (nginx: 500), or lists it but leaves out the link
// onwards or shows it as an empty file (rclone). Where the way lists the
// same down to a path that deep and the storage stops serving it there in
// such a way, that is its word: a link back, however few repeats that was.
// Anything else short of the far folder is a plain tree, however the
// repetition ends: a folder that lists otherwise (asked twice: a file
// passing by can make one listing differ), a path the storage says is not
// there or refuses to read, a folder it shows and keeps failing to list
// while the folder showing it lists.
//
// A storage that names its items by path is asked for the far folder
// directly: a link back costs one listing. There alone a path longer than a
// file system serves (kLongestPlainPath) bounds the far folder; a far folder
// so bounded must list the same with its next folder (the tree's own last
// level, which lacks the next, is no link back). Where the far folder does
// not list the same, the folders between are asked for, halving the
// distance, to find where the way stops listing the same. A failure without
// the storage's word on the path (a time-out, a cut connection, a busy
// answer) is asked again as any failed request is, and where it still fails
// the folder judged is neither taken for a link back nor walked as a plain
// one: it is untold, with the reason. A storage of ids is followed folder by
// folder from the listings' ids.
//
// Every listing made here is kept for the rest of the walk, and a refusal
// holds for every path below it: a deeper folder of the same repetition is
// judged from what is known, but for its own far folder, which it asks for
// itself. Listings are made on the calling thread, one at a time: no more
// connections than the walk's own.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/protocol.h"
#include "core/engine/file_tree.h"

// Repeats of the way, counted from the folder above (the folder judged is
// the first), that a folder must still list the same at to be a link back.
constexpr size_t kRepeatsOfOneFolder = 31;
constexpr size_t kRepeatsOfLongerWay = 6;
// No file system serves a path longer than this (bytes): where ids are
// paths, a far folder deeper than that is not asked for.
constexpr size_t kLongestPlainPath = 4096;
// The fewest names a path holds where a storage stops following links in it
// (a file system follows at most 40 in one path).
constexpr size_t kNamesAtLinkLimit = 40;

// Whether a failed listing's result is the storage's word on the path
// itself (not there, refused, not a folder): asking again changes nothing.
bool IsPathRefusal(int result);
// Whether a failed listing's result is the storage refusing to read the
// folder (no access): what a plain folder gets, never a link limit.
bool IsAccessRefusal(int result);
// Whether a failed listing's result says the listing could not be made at
// all (a time-out, a cut connection, a busy server, a sign-in that lapsed):
// never the storage's word on the path, however often it comes.
bool IsUnmadeListing(int result);

// The listings the judgements of one walk made, by folder id: a deeper
// folder of the same repetition is judged from what is known. Run thread.
class FollowedListings {
 public:
  struct Listed {
    int result = -1;
    std::string error;
    ListingDigest shown;
    // The listing's folders (name, id): kept where ids are no paths.
    std::vector<std::pair<std::string, std::string>> folders;
    // The whole listing: kept where it lists otherwise than expected (times
  // aside).
    std::deque<_FS_FILE_V2> entries;
    // Listed twice by the judgements, alike: a difference a cache or a
    // passing file made would have shown once only.
    bool confirmed = false;
    // A failure judged the storage's word on the path (IsPathRefusal, or
    // failing again and again while the folder showing it lists).
    bool refused = false;
  };
  // What is known of id, or null.
  const Listed *Known(const std::string &id) const;
  // The nearest folder whose path holds id (its id, then id's folder, ...),
  // known to have failed; null when none is. Ids are paths.
  const Listed *FailedOnPath(const std::string &id) const;
  // Lists id through protocol now, replacing what was known (a listing that
  // shows what the one known showed is confirmed). `expected`: what it
  // should show; the entries are kept where it shows otherwise, or always
  // with `keepEntries`.
  const Listed &List(IProtocol_V2 &protocol, const std::string &id, const ListingDigest &expected,
                     bool keepFolders, bool keepEntries = false);
  void MarkRefused(const std::string &id);
  void Clear() { listed_.clear(); }
  // Listings made since the walk began.
  size_t Made() const { return made_; }

 private:
  std::unordered_map<std::string, Listed> listed_;
  size_t made_ = 0;
};

// What the walk may ask of the run while it judges: whether it stopped, and
// the wait before another try of a failed listing.
struct JudgeRun {
  const std::atomic<bool> *stopped = nullptr;
  std::function<void()> pause;
  int tries = 3;  // listings of one folder before its failure stands
};

struct Reached {
  enum Kind {
    kNo,      // a plain folder (or the walk stopped): walk it
    kAgain,   // reached again: a link back to `above`
    kUntold,  // cannot be told now: neither walked nor left for good
  };
  Kind kind = kNo;
  const File *above = nullptr;  // the folder on its way it lists as
  // kAgain: the way gone this many times from `above` still lists the
  // same, but for the way's next folder when `nextLeftOut` (a link the
  // storage leaves out there).
  size_t repeats = 0;
  bool nextLeftOut = false;
  // kAgain at the storage's link limit: the way lists the same `repeats`
  // times (counted in folders when `folders` is not 0, for a way that stops
  // within a repeat), and the storage stops serving it at `limitPath` (below
  // the root, "/a/b"), a path of `limitNames` names: failing it with
  // `result` and `error`, or, when `nextLeftOut`, leaving its next link out.
  bool atLinkLimit = false;
  size_t folders = 0;
  size_t limitNames = 0;
  std::string limitPath;
  // kUntold: the path (below the root, "/a/b") of the folder down the way
  // that could not be listed, and its failure (also kAgain at a link limit).
  std::string untoldPath;
  int result = 0;
  std::string error;
};

// The folder on folder's way up (its parent, its parent's parent, ... up to
// the root) whose last listing showed what folder's shows, times aside: the
// nearest one,
// or with `after` the next one above `after`; null when there is none.
const File *ShownAbove(const File *folder, const File *after = nullptr);

// Keeps what folder's whole listing shows (folder->shown), then judges
// whether folder is one the walk reaches again (see above), listing through
// protocol what is not known in *followed. Run thread.
Reached FolderReachedAgain(File *folder, const FolderListing &listing, IProtocol_V2 &protocol,
                           FollowedListings *followed, const JudgeRun &run);
