#include "core/engine/folder_reached_again.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/aerror.h"

namespace {

// Whether the way from `above` down to folder, gone once more from folder
// (whose listing is `listing`), reaches folders that list as the ones of
// the way did, folder's own last. A listing that fails tells nothing: no.
bool WayRepeats(const File *above, const File *folder, const FolderListing &listing,
                IProtocol_V2 &protocol) {
  std::vector<const File *> way;
  for (const File *node = folder; node && node != above; node = node->parent) way.push_back(node);
  std::reverse(way.begin(), way.end());
  FolderListing current, next;
  const std::deque<_FS_FILE_V2> *entries = &listing.entries;
  for (const File *step : way) {
    if (!step->shown.known) return false;
    auto found = std::find_if(entries->begin(), entries->end(), [&](const _FS_FILE_V2 &entry) {
      return entry.IsFolder() && entry.filename == step->record.filename;
    });
    if (found == entries->end()) return false;
    ReadFolder(protocol, found->id, &next);
    if (next.result != SUCCESS || !DigestOf(next.entries).Matches(step->shown)) return false;
    std::swap(current, next);
    entries = &current.entries;
  }
  return !way.empty();
}

}  // namespace

const File *ShownAbove(const File *folder, const File *after) {
  if (!folder || !folder->shown.known) return nullptr;
  for (const File *above = after ? after->parent : folder->parent; above; above = above->parent)
    if (above->shown.Matches(folder->shown)) return above;
  return nullptr;
}

const File *FolderReachedAgain(File *folder, const FolderListing &listing, IProtocol_V2 &protocol) {
  if (!folder) return nullptr;
  folder->shown = DigestOf(listing.entries);
  for (const File *above = ShownAbove(folder); above; above = ShownAbove(folder, above))
    if (WayRepeats(above, folder, listing, protocol)) return above;
  return nullptr;
}
