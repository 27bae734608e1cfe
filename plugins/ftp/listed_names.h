#pragma once
// The bytes in which a server listed the names of a folder, for the names
// that a new name's bytes would not match (a code-page name on a server
// that speaks UTF-8, a UTF-8 name on one that does not, bytes the local
// charset has no character for): a name a listing showed is written back in
// the bytes it was read in, so replacing it replaces that very item and
// never makes a second one beside it. Only those names are kept; each whole
// listing of a folder replaces what the last one kept. Names that two or
// more entries of one listing show (one name in two encodings) are kept
// too: a write under such a name could land on either item. Any thread.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugins/ftp/charset.h"

namespace ftp {

class ListedNames {
 public:
  // One whole listing of `folder`: each entry's name as shown and its bytes
  // as the server sent them.
  void Keep(const std::string &folder,
            const std::vector<std::pair<std::string, std::string>> &entries,
            const NameCharset &charset);
  // The server's bytes of `name` in `folder` when its listing showed the
  // name in bytes that a new name would not go out in.
  bool Find(const std::string &folder, const std::string &name, std::string *bytes) const;
  // Whether the last whole listing of `folder` showed `name` for two or
  // more entries.
  bool ShownTwice(const std::string &folder, const std::string &name) const;
  void Clear();

 private:
  struct Folder {
    std::map<std::string, std::string> odd;  // name -> the bytes it was listed in
    std::set<std::string> twice;             // names two entries show
  };
  mutable std::mutex mutex_;  // guards folders_
  std::map<std::string, Folder> folders_;
};

}  // namespace ftp
