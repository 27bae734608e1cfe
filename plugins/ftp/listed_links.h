#pragma once
// Links in a folder's listing and where they lead. A listing shows a link
// (a UNIX "l" line, an MLSD type "OS.unix=slink" or "OS.unix=symlink", an
// SFTP entry of the link type) but not whether it leads to a file, to a
// folder, back into its own path or nowhere: only the links are looked at
// further (ordinary entries cost nothing more). Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ftp {

// One link of a listing.
struct ListedLink {
  size_t index = 0;    // its record's place in the listing's records
  std::string target;  // where the listing says it leads, as the link holds it ("" untold)
  std::string unique;  // the MLSD "unique" fact the server gives it ("" untold)
};

// The links of one listing, and what MLSD tells of the folder itself and
// of the folders in it.
struct ListingLinks {
  std::string ownUnique;     // the "unique" fact of its "cdir" line
  std::string parentUnique;  // and of its "pdir" line
  std::vector<ListedLink> links;
  // Its folder entries (MLSD type "dir") that carry a "unique" fact: the
  // record's place and the fact. A server may show a link so, as the
  // folder it leads to.
  std::vector<std::pair<size_t, std::string>> folders;
};

// What a link leads to.
enum class LinkEnd {
  kFile,     // a file: the link comes down as that file
  kFolder,   // a folder beside its own path: walked as that folder
  kLoop,     // a folder the walk is already inside: not walked again
  kNowhere,  // nothing the server can read
  // not told: the server gave no word to the look (a time-out, a busy
  // reply, a cut) even when asked again
  kUnchecked,
};

// Whether an MLSD type value names a link; *target gets the target some
// servers give after "slink:" ("" when none).
bool IsMlsxLinkType(std::string_view type, std::string *target);

// Whether the folder path `outer` is `inner` or holds it. Both are paths of
// one form ("/"-separated, both absolute or both relative to one folder);
// "." steps and empty steps count for nothing and ".." steps go back.
bool FolderHolds(const std::string &outer, const std::string &inner);

// Where a link in the folder `folder` that holds the text `target` leads, as
// a path of the folder's form; "" when that cannot be told (an absolute
// target beside a relative folder path, or no target).
std::string LinkDestination(const std::string &folder, const std::string &target);

// Whether the server's path `link` of a folder reached through the link
// `name` is the path `folder` of the link's own folder with that name after
// it: a server that answers PWD with the path it was given, links and all,
// rather than where the link leads.
bool NamesPathThroughLink(const std::string &folder, const std::string &link,
                          const std::string &name);

// The folder paths that the "257" replies among `replies` (FTP reply lines,
// as PWD answers) name, in order ("" doubled quotes read as one).
std::vector<std::string> PwdReplyPaths(const std::string &replies);

}  // namespace ftp
