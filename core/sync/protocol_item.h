#pragma once
// ProtocolItem: one side (source or target) of a sync profile: its plug-in
// record, its protocol object once made, its option store and a folder model.
#include <QListWidgetItem>
#include <QString>

#include <cstdint>
#include <memory>

#include "contract/protocol.h"
#include "core/plugins/protocol_manager_ext.h"

class CloudFileSystem;
class Protocol;

class ProtocolItem : public QListWidgetItem {
 public:
  // `protocol` is the registry's record (not owned; lives for the program).
  explicit ProtocolItem(Protocol *protocol);
  ~ProtocolItem() override;
  ProtocolItem(const ProtocolItem &) = delete;
  ProtocolItem &operator=(const ProtocolItem &) = delete;

  Protocol *GetProtocol() const { return protocol; }
  // The side's option store, filled by the engine while it prepares the side.
  ProtocolManagerExt *GetOptions() { return &options; }
  // The side's protocol object (may be empty). Any thread.
  std::shared_ptr<IProtocol_V2> GetInstance() const { return instance; }
  // Takes ownership of `object` (null allowed); it is released through its
  // Release when the last reference goes.
  void SetInstance(IProtocol_V2 *object);
  std::shared_ptr<CloudFileSystem> GetModel() const { return model; }
  // Takes ownership of `fs`.
  void SetModel(CloudFileSystem *fs);
  // The account text of the protocol object; empty without one, or when the
  // plug-in's GetDisplayName fails.
  QString GetDisplayName() const;
  // Both 0, then the protocol object's figures when there is one.
  void GetQuota(uint64_t *total, uint64_t *used) const;

 private:
  Protocol *protocol;
  std::shared_ptr<IProtocol_V2> instance;
  std::shared_ptr<CloudFileSystem> model;
  ProtocolManagerExt options;
};

// Wraps a plug-in's object in a shared pointer whose deleter calls Release.
std::shared_ptr<IProtocol_V2> WrapProtocolObject(IProtocol_V2 *object);
