#pragma once
// Whether a server's listings show each folder's own entries "." and ".."
// (MLSD "cdir" and "pdir"), learnt from its answers, one finding per
// listing command. A server that shows them in every folder it can read
// sends the listing of a folder it cannot read without them, often with no
// line at all and a reply of success; one that does not show them gives an
// empty folder and an unreadable one the same empty answer, which then
// stays an empty folder. Any thread.
#include <atomic>
#include <string>
#include <vector>

#include "contract/fs_records.h"
#include "plugins/ftp/listing_answer.h"

namespace ftp {

class SelfEntries {
 public:
  enum Finding {
    kUnknown,   // no answer with entries yet
    kShown,     // every answer with entries held "." or ".."
    kNotShown,  // some answer with entries held neither: empty answers tell nothing
  };

  // Learns from one answer of `command` that held `records` (nothing is
  // learnt from an answer without entries).
  void Note(ListCommand command, const std::vector<_FS_FILE_V2> &records);
  Finding Of(ListCommand command) const;
  // Forgets everything (a new sign-in may reach another server).
  void Clear();

 private:
  std::atomic<int> findings_[3] = {{kUnknown}, {kUnknown}, {kUnknown}};
};

// Whether `answer`, a LIST that named the folder's path, holds nothing but
// one folder named `ownName` (the folder's own last name as the server
// writes it), or named by a path that ends in it, and neither "." nor "..".
// Some servers answer a folder they cannot read so: with that folder's own
// line, as "ls -ld" shows it; those that hand the path to "ls -l" answer a
// link to a folder with the link's own line, under the path they were given.
// A readable folder holding only a folder of its own name answers the same
// where the server never shows "." and "..": only a listing from within the
// folder tells them apart, and such an answer teaches nothing about them.
bool IsOwnLineOnly(const ListingAnswer &answer, const std::vector<_FS_FILE_V2> &records,
                   const std::string &ownName);

// The reason of a folder found unreadable (which is there to be read):
// `kUnreadFolderText`, ": ", and `why`.
extern const char kUnreadFolderText[];
std::string UnreadFolderReason(const std::string &why);
bool IsUnreadFolderReason(const std::string &reason);

// The reason of a listing without entries from a server that shows "." and
// "..": the folder cannot be read, with the server's own last reply.
std::string UnreadFolderText(const ListingAnswer &answer);

}  // namespace ftp
