#include "plugins/ftp/listed_names.h"

#include <set>

#include "plugins/ftp/server_path.h"

namespace ftp {

void ListedNames::Keep(const std::string &folder,
                       const std::vector<std::pair<std::string, std::string>> &entries,
                       const NameCharset &charset) {
  std::map<std::string, std::string> odd;
  // Names one of whose items is in a new name's bytes: a write goes there.
  std::set<std::string> plain;
  for (const auto &entry : entries) {
    std::string fresh;
    if (NewNameToServer(entry.first, charset, &fresh) && fresh == entry.second)
      plain.insert(entry.first);
    else
      odd.emplace(entry.first, entry.second);  // the first listed of one name
  }
  for (const std::string &name : plain) odd.erase(name);
  std::lock_guard<std::mutex> lock(mutex_);
  if (odd.empty())
    folders_.erase(FolderKey(folder));
  else
    folders_[FolderKey(folder)] = std::move(odd);
}

bool ListedNames::Find(const std::string &folder, const std::string &name,
                       std::string *bytes) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto names = folders_.find(FolderKey(folder));
  if (names == folders_.end()) return false;
  const auto found = names->second.find(name);
  if (found == names->second.end()) return false;
  *bytes = found->second;
  return true;
}

void ListedNames::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.clear();
}

}  // namespace ftp
