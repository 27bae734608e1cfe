#pragma once
// CloudFileSystem: a one-column item model over an FSObject folder tree of one
// storage; rows are the folders of a node. GUI thread; re-listing is guarded.
#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "contract/protocol.h"

class FSObject;
class ILogger;

class CloudFileSystem : public QAbstractItemModel {
  Q_OBJECT

 public:
  // Makes the root node from `root`, reads the storage's display name and
  // lists the root. `kind` is kept and never read.
  CloudFileSystem(std::shared_ptr<IProtocol_V2> protocol, int kind, const _FS_FILE_V2 &root,
                  QObject *parent, ILogger *log = nullptr);
  ~CloudFileSystem() override;

  QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex &index) const override;
  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  // Lists the node of `index` (the root for an invalid one) again.
  void GetChilds(const QModelIndex &index);
  // Creates folder `name` in the node of `index` and lists it again: true on success.
  bool CreateFolder(const QModelIndex &index, const std::string &name);

  FSObject *Root() const { return root_.get(); }
  QString DisplayName() const { return displayName_; }

 private:
  FSObject *NodeOf(const QModelIndex &index) const;

  std::shared_ptr<IProtocol_V2> protocol_;
  int kind_;
  std::unique_ptr<FSObject> root_;
  std::unordered_map<std::string, FSObject *> nodes_;
  QString displayName_;
  ILogger *log_;
  std::mutex mutex_;
};
