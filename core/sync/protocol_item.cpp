/*
 * Wraps a sync side's plug-in object in a shared pointer that calls the object's Release when the
 * last reference goes, and reads account text and quota from it; any exception gives empty text,
 * and the quota call's exception is swallowed after both figures were set to 0.
 */
#include "core/sync/protocol_item.h"

#include <cstring>

#include "core/sync/cloud_file_system.h"

std::shared_ptr<IProtocol_V2> WrapProtocolObject(IProtocol_V2 *object) {
  if (!object) return nullptr;
  return std::shared_ptr<IProtocol_V2>(object, [](IProtocol_V2 *p) {
    try {
      p->Release();
    } catch (...) {
    }
  });
}

ProtocolItem::ProtocolItem(Protocol *p) : QListWidgetItem(nullptr, 0), protocol(p) {}

// Members go in reverse order: options, model, then instance.
ProtocolItem::~ProtocolItem() = default;

void ProtocolItem::SetInstance(IProtocol_V2 *object) { instance = WrapProtocolObject(object); }

void ProtocolItem::SetModel(CloudFileSystem *fs) { model.reset(fs); }

QString ProtocolItem::GetDisplayName() const {
  if (!instance) return QString();
  try {
    char buf[512] = {};
    int len = sizeof buf;
    if (instance->GetDisplayName(buf, &len) != 0) return QString();
    // strnlen stops at the buffer's end, so a 512-byte reply with no NUL still converts within the
    // buffer.
    return QString::fromUtf8(buf, static_cast<int>(strnlen(buf, sizeof buf)));
  } catch (...) {
    return QString();
  }
}

void ProtocolItem::GetQuota(uint64_t *total, uint64_t *used) const {
  if (total) *total = 0;
  if (used) *used = 0;
  if (!instance || !total || !used) return;
  try {
    instance->GetQuota(total, used);
  } catch (...) {
  }
}
