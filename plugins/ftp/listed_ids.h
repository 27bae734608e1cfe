#pragma once
// Ids in UTF-8 for names a server keeps in other bytes. The host holds ids
// as Unicode text, so an id made of a name's bytes that are not UTF-8 (a
// Latin-1 name, bytes no charset reads) would come back as other bytes and
// never match the next listing: such a name takes its IdName in ids, and
// the bytes behind it are kept per folder from the folder's listing, so a
// command names the very item listed. Each whole listing of a folder
// replaces what the last one kept. Any thread.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/ftp/charset.h"

namespace ftp {

class ListedIds {
 public:
  enum class Lookup {
    kUnlisted,  // this object has not listed the folder
    kAsIs,      // the name's bytes are the name itself
    kListed,    // the name stands for the bytes given
  };
  // One whole listing of `folder` (its server path): the name each entry
  // takes in ids and its bytes, one entry per name.
  void Keep(const std::string &folder,
            const std::vector<std::pair<std::string, std::string>> &entries);
  // An item this object made in `folder` under `bytes`, shown as `name`:
  // kept when the folder's listing is.
  void Note(const std::string &folder, const std::string &name, const std::string &bytes);
  Lookup Find(const std::string &folder, const std::string &name, std::string *bytes) const;
  // The id of the item whose server path is `serverId`: each name in it
  // as its folder's last listing named it, else as IdName shows it ("" and
  // "/" stay).
  std::string IdOf(const std::string &serverId, const NameCharset &charset) const;
  void Clear();

 private:
  mutable std::mutex mutex_;  // guards folders_
  // Per listed folder, the names that stand for other bytes.
  std::map<std::string, std::map<std::string, std::string>> folders_;
};

}  // namespace ftp
