#include "core/engine/folder_reached_again.h"

#include <algorithm>
#include <functional>
#include <future>
#include <set>

#include "common/aerror.h"

namespace {

// Folders of a repetition listed at once, beside the one needed now.
constexpr size_t kListedAhead = 3;

std::vector<std::pair<std::string, std::string>> FoldersOf(const std::deque<_FS_FILE_V2> &entries) {
  std::vector<std::pair<std::string, std::string>> folders;
  for (const _FS_FILE_V2 &entry : entries)
    if (entry.IsFolder()) folders.emplace_back(entry.filename, entry.id);
  return folders;
}

// Whether `now` lists what `before` did, but for folders it no longer shows
// as folders: left out, or shown as empty files (links the storage cannot
// enter there).
bool ListsAllButFolders(const std::deque<_FS_FILE_V2> &now, const std::deque<_FS_FILE_V2> &before) {
  std::set<std::string> folders, gone;
  for (const _FS_FILE_V2 &entry : before)
    if (entry.IsFolder()) folders.insert(entry.filename);
  gone = folders;
  std::deque<_FS_FILE_V2> shown;
  for (const _FS_FILE_V2 &entry : now) {
    if (entry.IsFolder()) gone.erase(entry.filename);
    if (!entry.IsFolder() && entry.size == 0 && folders.count(entry.filename)) continue;
    shown.push_back(entry);
  }
  std::deque<_FS_FILE_V2> kept;
  for (const _FS_FILE_V2 &entry : before)
    if (!gone.count(entry.filename)) kept.push_back(entry);
  return !gone.empty() && DigestOf(shown).Matches(DigestOf(kept));
}

// Whether the way from `above` down to folder (whose listing is
// `listing`), gone again and again from folder, goes on where no plain
// tree goes: each folder on it lists as the one of the way it repeats,
// until the storage refuses a path at least kFollowedBeforeRefusal folders
// below folder, or the path grows past kLongestPlainPath. A folder missing
// on the way, or one that lists otherwise, ends the repetition: no.
bool RepeatsWithoutEnd(const File *above, const File *folder, const FolderListing &listing,
                       IProtocol_V2 &protocol, FollowedListings *followed,
                       const std::atomic<bool> *stopped) {
  std::vector<const File *> way;
  for (const File *node = folder; node && node != above; node = node->parent) way.push_back(node);
  if (way.empty()) return false;
  std::reverse(way.begin(), way.end());
  for (const File *step : way)
    if (!step->shown.known) return false;
  std::vector<std::pair<std::string, std::string>> here = FoldersOf(listing.entries);
  const std::vector<std::pair<std::string, std::string>> *folders = &here;
  size_t pathLength = folder->RelativePath().size();
  std::vector<const FollowedListings::Listed *> trail;  // by depth
  for (size_t depth = 0;; ++depth) {
    if (stopped && stopped->load()) return false;
    const File *step = way[depth % way.size()];
    const std::string &name = step->record.filename;
    auto next = std::find_if(folders->begin(), folders->end(),
                             [&](const std::pair<std::string, std::string> &f) { return f.first == name; });
    if (next == folders->end()) return false;
    pathLength += 1 + name.size();
    if (pathLength > kLongestPlainPath) return true;
    // A storage of paths names the folders further on the way by their
    // names below this one: some are listed ahead (more the longer the
    // repetition goes on), the rest of the way found as it goes.
    std::vector<std::string> ahead;
    std::string id = next->second;
    const size_t aheadCount = std::min<size_t>(kListedAhead, depth / 2);
    for (size_t more = 1; more <= aheadCount; ++more) {
      id += "/" + way[(depth + more) % way.size()]->record.filename;
      ahead.push_back(id);
    }
    const FollowedListings::Listed &listed = followed->Of(protocol, next->second, ahead);
    if (listed.result != SUCCESS) return depth + 1 > kFollowedBeforeRefusal;
    if (!listed.shown.Matches(step->shown)) {
      // Refused one folder further: this one lists as it did one way round
      // before, but for folders it no longer shows as folders, the next one
      // of the way among them (links the storage cannot enter there).
      if (depth + 2 <= kFollowedBeforeRefusal || depth < way.size()) return false;
      const std::string &onward = way[(depth + 1) % way.size()]->record.filename;
      if (std::any_of(listed.folders.begin(), listed.folders.end(),
                      [&](const std::pair<std::string, std::string> &f) { return f.first == onward; }))
        return false;
      return ListsAllButFolders(listed.entries, trail[depth - way.size()]->entries);
    }
    trail.push_back(&listed);
    folders = &listed.folders;
  }
}

}  // namespace

namespace {

FollowedListings::Listed ListedNow(IProtocol_V2 &protocol, const std::string &id) {
  FolderListing listing;
  ReadFolder(protocol, id, &listing);
  FollowedListings::Listed listed;
  listed.result = listing.result;
  if (listing.result == SUCCESS) {
    listed.shown = DigestOf(listing.entries);
    listed.folders = FoldersOf(listing.entries);
    listed.entries = std::move(listing.entries);
  }
  return listed;
}

}  // namespace

const FollowedListings::Listed &FollowedListings::Of(IProtocol_V2 &protocol, const std::string &id,
                                                     const std::vector<std::string> &ahead) {
  auto known = listed_.find(id);
  if (known != listed_.end()) return known->second;
  // The folders likely next on the way are listed at once beside it.
  std::vector<std::string> ids{id};
  for (const std::string &next : ahead)
    if (!listed_.count(next) && std::find(ids.begin(), ids.end(), next) == ids.end()) ids.push_back(next);
  std::vector<std::future<Listed>> listings;
  for (size_t i = 1; i < ids.size(); ++i)
    listings.push_back(std::async(std::launch::async, ListedNow, std::ref(protocol), ids[i]));
  Listed first = ListedNow(protocol, id);
  for (size_t i = 1; i < ids.size(); ++i) listed_.emplace(ids[i], listings[i - 1].get());
  made_ += ids.size();
  return listed_.emplace(id, std::move(first)).first->second;
}

const File *ShownAbove(const File *folder, const File *after) {
  if (!folder || !folder->shown.known) return nullptr;
  for (const File *above = after ? after->parent : folder->parent; above; above = above->parent)
    if (above->shown.Matches(folder->shown)) return above;
  return nullptr;
}

const File *FolderReachedAgain(File *folder, const FolderListing &listing, IProtocol_V2 &protocol,
                               FollowedListings *followed, const std::atomic<bool> *stopped) {
  if (!folder || !followed) return nullptr;
  folder->shown = DigestOf(listing.entries);
  for (const File *above = ShownAbove(folder); above; above = ShownAbove(folder, above))
    if (RepeatsWithoutEnd(above, folder, listing, protocol, followed, stopped)) return above;
  return nullptr;
}
