#include "core/sync/find_files.h"

#include <algorithm>

#include "common/aerror.h"
#include "common/utf8_text.h"
#include "core/sync/fs_object.h"

FindFiles::FindFiles(FSObject *p, std::shared_ptr<IProtocol_V2> proto)
    : parent(p), protocol(std::move(proto)) {
  Run();
  if (parent) parent->fetched = true;
}

FindFiles::~FindFiles() {
  for (auto &entry : added) delete entry.second;
}

void FindFiles::Add(const _FS_FILE_V2 *entry) {
  try {
    if (!entry || !parent) return;
    const std::string &name = entry->filename;
    if (name.empty() || name == "." || name == "..") return;
    // A NUL would cut the name short (another file's name). A "/" stays: the
    // folders are chosen by their ids, and the local computer's top level
    // names its mount points by their paths ("/", "/home").
    if (name.find('\0') != std::string::npos) return;
    // A file of a negative size (a malformed answer) cannot be copied right.
    if (!(entry->attr & FS_ATTR_FOLDER) && entry->size < 0) return;
    // A name that is not UTF-8 cannot be shown or chosen; a run reports it.
    if (!IsValidUtf8(name)) return;
    if (missing.erase(entry->id) > 0) return;  // a known child: its node stays as it is
    if (parent->byId.count(entry->id)) return;  // reported twice in one listing
    _FS_FILE_V2 copy = *entry;
    const std::string &parentId = parent->file.id;
    if (std::find(copy.parents.begin(), copy.parents.end(), parentId) == copy.parents.end())
      copy.parents.push_back(parentId);
    auto node = std::make_unique<FSObject>(std::move(copy), parent);
    FSObject *&slot = added[entry->id];
    delete slot;  // a later entry with the same id replaces the earlier one
    slot = node.release();
  } catch (...) {
  }
}

void FindFiles::Run() {
  if (!parent) return;
  if (protocol) {
    missing = parent->byId;
    char *extra = nullptr;
    try {
      result_ = protocol->GetFileList(parent->file.id.c_str(), this, &extra);
    } catch (...) {
      result_ = FAILED;
    }
    if (result_ == SUCCESS) {
      for (auto &entry : added) {
        parent->byId[entry.first] = entry.second;
        parent->children.append(entry.second);
      }
      added.clear();
      for (auto &gone : missing) {
        if (gone.second->file.id.empty()) continue;
        parent->byId.erase(gone.first);
        parent->children.removeOne(gone.second);
        delete gone.second;
      }
    }
    missing.clear();
    for (auto &entry : added) delete entry.second;
    added.clear();
    if (extra) protocol->FreeMem(extra);
  }
  parent->folders.clear();
  for (FSObject *child : parent->children)
    if (child->file.attr & FS_ATTR_FOLDER) parent->folders.append(child);
}
