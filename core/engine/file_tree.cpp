/*
 * Builds and updates the folder tree a run walks. NewDetached makes every node and also keeps each
 * folder node in folders_, so the folder outlives removal from its parent. Attach and Detach keep
 * a folder's two indexes in step: children by id, which owns the nodes, and byName, which does not
 * own them and allows repeated names. MergeListing folds one listing into a folder: it sets aside
 * unusable entries, keeps known ids, attaches new ones and detaches missing ones. With files, the
 * listed files stay in the listing as pointers rather than nodes. ListFolder reads a listing
 * through ReadFolder and passes it to MergeListing.
 */
#include "core/engine/file_tree.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "common/aerror.h"
#include "common/utf8_text.h"

std::string File::RelativePath() const {
  std::string path;
  // The loop stops at the node without a parent, so the root's own name is left out: root, then
  // "a", then "b" gives "/a/b".
  for (const File *node = this; node && node->parent; node = node->parent)
    path = "/" + node->record.filename + path;
  return path;
}

std::string File::AbsolutePath() const {
  std::string path = RelativePath();
  return path.empty() ? "/" : path;
}

File *FileTree::NewRoot(const _FS_FILE_V2 &record) {
  auto root = NewDetached(nullptr, record);
  folders_.push_back(root);  // whatever the record says, a root lives with the tree
  return root.get();
}

std::shared_ptr<File> FileTree::NewDetached(File *parent, _FS_FILE_V2 record) {
  auto node = std::make_shared<File>();
  node->parent = parent;
  node->record = std::move(record);
  // File nodes are not kept here; they live only while a children entry or another shared holder
  // keeps them.
  if (node->IsFolder()) folders_.push_back(node);
  return node;
}

File *FileTree::AddChild(File *parent, const _FS_FILE_V2 &record) {
  auto child = NewDetached(parent, record);
  Attach(parent, child);
  return child.get();
}

void FileTree::Attach(File *parent, std::shared_ptr<File> child) {
  auto found = parent->children.find(child->record.id);
  // The old node of that id is detached first so that its byName pointer goes too; overwriting
  // children[id] alone would leave byName pointing at a freed node.
  if (found != parent->children.end()) Detach(parent, found->second.get());
  File *node = child.get();
  parent->byName.emplace(node->record.filename, node);
  parent->children[node->record.id] = std::move(child);
}

void FileTree::Detach(File *parent, File *child) {
  auto range = parent->byName.equal_range(child->record.filename);
  // Several children may share a name, so only the entry pointing at this very node is erased.
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == child) {
      parent->byName.erase(it);
      break;
    }
  }
  // Last: this may free the child.
  auto found = parent->children.find(child->record.id);
  // The pointer check keeps a different node now filed under the same id from being removed.
  if (found != parent->children.end() && found->second.get() == child) parent->children.erase(found);
}

void FileTree::ForgetFiles(File *folder) {
  if (!folder) return;
  // byName is pruned while children still own the nodes; pruning children first could free file
  // nodes that byName still points at.
  for (auto it = folder->byName.begin(); it != folder->byName.end();)
    it = it->second->IsFolder() ? std::next(it) : folder->byName.erase(it);
  for (auto it = folder->children.begin(); it != folder->children.end();)
    it = it->second->IsFolder() ? std::next(it) : folder->children.erase(it);
}

File *FileTree::FindChild(const File *folder, const std::string &name) {
  if (!folder) return nullptr;
  auto found = folder->byName.find(name);
  return found == folder->byName.end() ? nullptr : found->second;
}

std::shared_ptr<File> FileTree::SharedChild(const File *folder, const File *child) {
  if (!folder || !child) return nullptr;
  auto found = folder->children.find(child->record.id);
  return found != folder->children.end() && found->second.get() == child ? found->second : nullptr;
}

const char *UnusableEntryReason(const _FS_FILE_V2 &entry) {
  const std::string &name = entry.filename;
  if (!IsValidUtf8(name)) return "the name is not valid UTF-8";
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return "the name holds \"/\" or a NUL character";
  if (!entry.IsFolder() && entry.size < 0) return "the storage listed a negative size";
  return nullptr;
}

int MergeListing(FileTree &tree, File *folder, FolderListing &listing,
                 std::vector<_FS_FILE_V2> *unnamable, std::vector<_FS_FILE_V2 *> *files) {
  if (!folder) return FAILED;
  if (listing.result != SUCCESS) return listing.result;
  try {
    // Known ids keep their nodes; the ones left here have vanished.
    std::unordered_set<std::string> previous;
    previous.reserve(folder->children.size());
    for (auto &child : folder->children)
      if (!files || child.second->IsFolder()) previous.insert(child.first);
    if (files) {
      files->clear();
      files->reserve(listing.entries.size());
      FileTree::ForgetFiles(folder);  // the files are the caller's now
    }
    std::vector<std::shared_ptr<File>> added;
    std::vector<_FS_FILE_V2> unusable;
    for (_FS_FILE_V2 &entry : listing.entries) {
      if (UnusableEntryReason(entry)) {
        unusable.push_back(std::move(entry));
        continue;
      }
      if (files && !entry.IsFolder()) {
        // The pointer is into listing.entries, so it is valid only while the caller keeps the
        // listing unchanged.
        files->push_back(&entry);
        continue;
      }
      // A known id keeps its node and old record untouched. If an id is listed twice, the second
      // entry is no longer in previous, so it gets a new node that Attach puts in place of the old
      // one.
      if (previous.erase(entry.id)) continue;  // known child: its node stays
      added.push_back(tree.NewDetached(folder, std::move(entry)));
    }
    folder->children.reserve(folder->children.size() + added.size());
    folder->byName.reserve(folder->byName.size() + added.size());
    for (auto &node : added) FileTree::Attach(folder, std::move(node));
    // Ids still here were not in this listing; detaching a folder node does not free it, since
    // folders_ holds it.
    for (const std::string &id : previous) {
      if (id.empty()) continue;
      auto found = folder->children.find(id);
      if (found != folder->children.end()) FileTree::Detach(folder, found->second.get());
    }
    if (files && files->size() > 1) {
      // An id listed twice is one file, its last entry (as a child of that
      // id is replaced): sorted by id, each entry followed by one of the
      // same id drops out; the others keep the listing's order.
      std::vector<uint32_t> order(files->size());
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      // Ties are broken by index. For ids [x, y, x], order is [0, 2, 1]; index 0 is followed by
      // another x and drops out, leaving [y, x].
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int byId = (*files)[a]->id.compare((*files)[b]->id);
        return byId != 0 ? byId < 0 : a < b;
      });
      std::vector<bool> dropped(files->size(), false);
      bool any = false;
      for (size_t i = 0; i + 1 < order.size(); ++i) {
        if ((*files)[order[i]]->id == (*files)[order[i + 1]]->id) {
          dropped[order[i]] = true;
          any = true;
        }
      }
      if (any) {
        size_t kept = 0;
        // Compacts in place, so the kept entries stay in listing order.
        for (size_t i = 0; i < files->size(); ++i)
          if (!dropped[i]) (*files)[kept++] = (*files)[i];
        files->resize(kept);
      }
    }
    // The swap replaces whatever *unnamable held with just this call's unusable entries.
    if (unnamable) unnamable->swap(unusable);
  } catch (...) {
    // files is cleared so the caller never gets a partial list of pointers.
    if (files) files->clear();
    return FAILED;
  }
  return SUCCESS;
}

int ListFolder(FileTree &tree, File *folder, const std::shared_ptr<IProtocol_V2> &protocol,
               std::string *error, std::vector<_FS_FILE_V2> *unnamable) {
  if (!folder || !protocol) return FAILED;
  FolderListing listing;
  ReadFolder(*protocol, folder->record.id, &listing);
  const int result = MergeListing(tree, folder, listing, unnamable);
  // The error text is copied whether or not the listing succeeded.
  if (error) *error = listing.error;
  return result;
}
