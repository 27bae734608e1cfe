/*
 * Serves one storage's folder tree to Qt views as a one-column item model whose rows are only
 * folders. Each valid index carries its FSObject node as the internal pointer, and the invalid
 * index stands for the root. The constructor lists the root through FindFiles. GetChilds lists a
 * node again inside a model reset under the mutex, so views drop indexes whose nodes the listing
 * may free. CreateFolder asks the node to create the folder, then lists it again.
 */
#include "core/sync/cloud_file_system.h"

#include <QFileIconProvider>

#include <cstring>

#include "common/write_log.h"
#include "core/sync/find_files.h"
#include "core/sync/fs_object.h"

CloudFileSystem::CloudFileSystem(std::shared_ptr<IProtocol_V2> protocol, int kind,
                                 const _FS_FILE_V2 &root, QObject *parent, ILogger *log)
    : QAbstractItemModel(parent),
      protocol_(std::move(protocol)),
      kind_(kind),
      root_(std::make_unique<FSObject>(root, nullptr)),
      log_(log) {
  (void)kind_;
  nodes_[root.id] = root_.get();
  if (protocol_) {
    try {
      // The name goes into a zeroed 512-byte buffer, and strnlen caps its length at the buffer
      // size, so a name without a terminator still stops there; a failing or throwing call leaves
      // the name empty.
      char buf[512] = {};
      int len = sizeof buf;
      if (protocol_->GetDisplayName(buf, &len) == 0)
        displayName_ = QString::fromUtf8(buf, static_cast<int>(strnlen(buf, sizeof buf)));
    } catch (...) {
    }
  }
  // The temporary FindFiles lists the root's children and is destroyed at once.
  FindFiles listing(root_.get(), protocol_);
}

CloudFileSystem::~CloudFileSystem() = default;

FSObject *CloudFileSystem::NodeOf(const QModelIndex &index) const {
  // The invalid index maps to the root, so top-level rows are the root's folders.
  return index.isValid() ? static_cast<FSObject *>(index.internalPointer()) : root_.get();
}

QModelIndex CloudFileSystem::index(int row, int column, const QModelIndex &parent) const {
  // A null child for the row yields an invalid index.
  FSObject *child = NodeOf(parent)->GetFolder(row);
  return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex CloudFileSystem::parent(const QModelIndex &index) const {
  if (!index.isValid()) return QModelIndex();
  FSObject *up = NodeOf(index)->GetParent();
  // Children of the root get an invalid parent, as Qt expects for top-level rows.
  if (!up || up == root_.get()) return QModelIndex();
  return createIndex(up->RowInParent(), 0, up);
}

int CloudFileSystem::rowCount(const QModelIndex &parent) const {
  // Only column 0 has children.
  if (parent.column() > 0) return 0;
  return NodeOf(parent)->GetFolderCount();
}

int CloudFileSystem::columnCount(const QModelIndex &) const { return 1; }

QVariant CloudFileSystem::data(const QModelIndex &index, int role) const {
  if (!index.isValid()) return QVariant();
  FSObject *node = NodeOf(index);
  if (role == Qt::DisplayRole) return QString::fromStdString(node->GetFile().filename);
  if (role == Qt::DecorationRole) {
    QFileIconProvider icons;
    return icons.icon(node->GetFile().IsFolder() ? QFileIconProvider::Folder
                                                 : QFileIconProvider::File);
  }
  return QVariant();
}

QVariant CloudFileSystem::headerData(int, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return displayName_;
  return QVariant();
}

Qt::ItemFlags CloudFileSystem::flags(const QModelIndex &index) const {
  return index.isValid() ? QAbstractItemModel::flags(index) : Qt::NoItemFlags;
}

void CloudFileSystem::GetChilds(const QModelIndex &index) {
  FSObject *node = NodeOf(index);
  WriteLog(log_, LOG_DEBUG, "[QUILLFERN ] CloudFileSystem::GetChilds : %d/%d/%p", index.row(),
           index.column(), static_cast<void *>(node));
  std::lock_guard<std::mutex> lock(mutex_);
  // A listing may also take rows away (and free their nodes): views start over.
  beginResetModel();
  { FindFiles listing(node, protocol_); }
  endResetModel();
}

bool CloudFileSystem::CreateFolder(const QModelIndex &index, const std::string &name) {
  // On failure nothing is listed again, so views keep their rows.
  if (!NodeOf(index)->CreateFolder(name, protocol_)) return false;
  GetChilds(index);
  return true;
}
