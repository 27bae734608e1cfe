/*
 * Keeps, under one mutex and per folder key, the listed names whose server bytes differ from them.
 * Keep replaces a folder's map with one from a whole listing, and Note adjusts that map for an
 * item made afterwards. Find tells whether a folder was listed and which bytes a name stands for.
 * IdOf walks a server path name by name, swapping in the listed name whose bytes match.
 */
#include "plugins/ftp/listed_ids.h"

#include "plugins/ftp/server_path.h"

namespace ftp {

void ListedIds::Keep(const std::string &folder,
                     const std::vector<std::pair<std::string, std::string>> &entries) {
  std::map<std::string, std::string> others;
  for (const auto &entry : entries)
    if (entry.first != entry.second) others[entry.first] = entry.second;
  std::lock_guard<std::mutex> lock(mutex_);
  folders_[FolderKey(folder)] = std::move(others);
}

void ListedIds::Note(const std::string &folder, const std::string &name,
                     const std::string &bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto names = folders_.find(FolderKey(folder));
  if (names == folders_.end()) return;  // its listing will tell
  // Equal name and bytes drop any earlier entry for that name.
  if (name == bytes)
    names->second.erase(name);
  else
    names->second[name] = bytes;
}

ListedIds::Lookup ListedIds::Find(const std::string &folder, const std::string &name,
                                  std::string *bytes) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto names = folders_.find(FolderKey(folder));
  if (names == folders_.end()) return Lookup::kUnlisted;
  const auto found = names->second.find(name);
  if (found == names->second.end()) return Lookup::kAsIs;
  *bytes = found->second;
  return Lookup::kListed;
}

std::string ListedIds::IdOf(const std::string &serverId, const NameCharset &charset) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string id;
  size_t start = 0;
  for (;;) {
    const size_t slash = serverId.find('/', start);
    const std::string bytes =
        serverId.substr(start, slash == std::string::npos ? slash : slash - start);
    std::string name = IdName(bytes, charset);
    // A name that shows like another of its folder has an id name of its own.
    const auto names = folders_.find(FolderKey(serverId.substr(0, start ? start - 1 : 0)));
    if (names != folders_.end() && !bytes.empty())
      for (const auto &listed : names->second)
        if (listed.second == bytes) name = listed.first;
    id += name;
    if (slash == std::string::npos) return id;
    id += '/';
    start = slash + 1;
  }
}

void ListedIds::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.clear();
}

}  // namespace ftp
