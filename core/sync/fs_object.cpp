/*
 * Answers a folder tree view's questions about one node: counts and rows come from the folders
 * list that FindFiles fills, paths walk the parent links up to the root, and folder creation goes
 * straight to the plug-in without touching the children.
 */
#include "core/sync/fs_object.h"

#include "common/aerror.h"

FSObject::FSObject(_FS_FILE_V2 f, FSObject *p) : file(std::move(f)), parent(p) {}

FSObject::~FSObject() { qDeleteAll(children); }

int FSObject::GetFolderCount() const { return fetched ? folders.size() : 1; }

FSObject *FSObject::GetFolder(int index) const {
  if (!fetched || index < 0 || index >= folders.size()) return nullptr;
  return folders[index];
}

int FSObject::RowInParent() const {
  if (!parent) return 0;
  return parent->folders.indexOf(const_cast<FSObject *>(this));
}

FSObject *FSObject::FindChild(std::string name) const {
  for (FSObject *child : children)
    if (child->file.filename == name) return child;
  return nullptr;
}

QString FSObject::GetPath() const {
  QString path;
  for (const FSObject *node = this; node; node = node->parent) {
    // The root's own name is left out: for A under root R the loop builds "A", then R returns
    // "/A"; a chain with no root node ends with the names joined and no leading "/".
    if (node->file.attr & FS_ATTR_ROOT) return "/" + path;
    const QString name = QString::fromStdString(node->file.filename);
    path = path.isEmpty() ? name : name + "/" + path;
  }
  return path;
}

bool FSObject::CreateFolder(std::string name, std::shared_ptr<IProtocol_V2> protocol) {
  if (!protocol) return false;
  try {
    _FS_FILE_V2 entry;
    entry.filename = std::move(name);
    char *extra = nullptr;
    const int result = protocol->CreateDirectoryW(file.id.c_str(), &entry, &extra);
    if (extra) protocol->FreeMem(extra);
    return result == SUCCESS;
  } catch (...) {
    return false;
  }
}
