/*
 * Remembers, per folder, the names whose listed bytes differ from what NewNameToServer would send
 * for them. It also remembers the names that more than one entry shows, so a later write can go
 * out in the server's own bytes. Keep builds a fresh Folder outside the lock and then swaps it in
 * whole. Find and ShownTwice read under the same mutex, and Clear drops every folder.
 */
#include "plugins/ftp/listed_names.h"

#include <set>

#include "plugins/ftp/server_path.h"

namespace ftp {

void ListedNames::Keep(const std::string &folder,
                       const std::vector<std::pair<std::string, std::string>> &entries,
                       const NameCharset &charset) {
  Folder kept;
  std::map<std::string, std::string> &odd = kept.odd;
  // Names one of whose items is in a new name's bytes: a write goes there.
  std::set<std::string> plain;
  std::set<std::string> seen;
  for (const auto &entry : entries) {
    // set::insert reports false on a name's second and later entries, so twice holds each repeated
    // name once.
    if (!seen.insert(entry.first).second) kept.twice.insert(entry.first);
    std::string fresh;
    // A name is plain only when its new-name bytes equal the listed ones; a name that fails to
    // convert counts as odd.
    if (NewNameToServer(entry.first, charset, &fresh) && fresh == entry.second)
      plain.insert(entry.first);
    else
      odd.emplace(entry.first, entry.second);  // the first listed of one name
  }
  // Erased after the loop because plain must win whichever order the entries came in: a name
  // listed once in matching bytes and once in other bytes leaves odd but stays in twice.
  for (const std::string &name : plain) odd.erase(name);
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing rather than storing an empty Folder means an older listing's names never outlive a
  // newer listing.
  if (odd.empty() && kept.twice.empty())
    folders_.erase(FolderKey(folder));
  else
    folders_[FolderKey(folder)] = std::move(kept);
}

bool ListedNames::Find(const std::string &folder, const std::string &name,
                       std::string *bytes) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto names = folders_.find(FolderKey(folder));
  if (names == folders_.end()) return false;
  const auto found = names->second.odd.find(name);
  if (found == names->second.odd.end()) return false;
  *bytes = found->second;
  return true;
}

bool ListedNames::ShownTwice(const std::string &folder, const std::string &name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto names = folders_.find(FolderKey(folder));
  return names != folders_.end() && names->second.twice.count(name) > 0;
}

void ListedNames::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.clear();
}

}  // namespace ftp
