#pragma once
// FSObject: one node of a lazily listed folder tree of one storage (a file or
// folder record and its children). FindFiles lists a node; nothing here locks:
// a tree is built and read by one thread at a time.
#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>

#include "contract/protocol.h"

// Attribute bit set by a tree's owner on its root node.
constexpr uint32_t FS_ATTR_ROOT = 0x20;

class FSObject {
 public:
  // Copies the record; not fetched, no children. parent may be null (a root).
  FSObject(_FS_FILE_V2 file, FSObject *parent);
  // Deletes every child, and so the whole subtree.
  virtual ~FSObject();
  FSObject(const FSObject &) = delete;
  FSObject &operator=(const FSObject &) = delete;

  _FS_FILE_V2 &GetFile() { return file; }
  // All children (owned), files and folders.
  QList<FSObject *> &GetChildren() { return children; }
  // The folder children, in children order (not owned).
  QList<FSObject *> &GetFolders() { return folders; }
  FSObject *GetParent() const { return parent; }
  bool IsFetched() const { return fetched; }

  // The number of folder children once listed; 1 before, so a view shows an
  // expander on a folder not yet listed.
  int GetFolderCount() const;
  // The folder child at index; null when not listed or out of range.
  FSObject *GetFolder(int index) const;
  // This node's index among its parent's folders; 0 for a root, -1 when absent.
  int RowInParent() const;
  // The first child whose file name equals `name` byte for byte; null if none.
  FSObject *FindChild(std::string name) const;
  // "/" and the names from the root (the node with FS_ATTR_ROOT) down to this one.
  QString GetPath() const;
  // Creates the folder `name` in this node through the plug-in: true on 0.
  // The children are not changed; list the node again to see it.
  bool CreateFolder(std::string name, std::shared_ptr<IProtocol_V2> protocol);

 private:
  friend class FindFiles;

  QList<FSObject *> children;
  QList<FSObject *> folders;
  std::unordered_map<std::string, FSObject *> byId;
  _FS_FILE_V2 file;
  FSObject *parent;
  bool fetched = false;
};
