#pragma once
// One folder listing as the server answered it: the command that asked, the
// bytes of the listing and the server's last reply to it.
#include <string>

namespace ftp {

// The listing commands: MLSD, "LIST -a", a plain LIST.
enum class ListCommand { kMlsd, kListAll, kList };

struct ListingAnswer {
  ListCommand command = ListCommand::kList;  // whose answer `text` is
  std::string text;                          // the listing's bytes ("" for none)
  std::string lastReply;                     // "226 Transfer complete", "450 ..." ("" unknown)
  // Sent from within the folder (CWD, then a LIST without an argument)
  // rather than naming the folder's path.
  bool fromWithin = false;
  // The server would not change into the folder (a listing from within).
  bool enterRefused = false;
};

}  // namespace ftp
