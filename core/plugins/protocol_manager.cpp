/*
 * Stores the identity a protocol object announces, under a mutex, and answers each SetName with a
 * new brace-wrapped UUID string.
 */
#include "core/plugins/protocol_manager.h"

#include <QUuid>
#include <cstring>

#include "common/aerror.h"

int ProtocolManager::SetName(const char *identity, char *buf, int *len) {
  try {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      name_ = identity ? identity : "";
    }
    if (!buf || !len) return SUCCESS;
    const QByteArray uuid = QUuid::createUuid().toString().toLatin1();  // "{8-4-4-4-12}"
    // Needs room for 38 characters plus the terminator. The identity has already been stored even
    // when the buffer is too small.
    if (*len < uuid.size() + 1) return INSUFFICIENT_BUFFER;
    std::memcpy(buf, uuid.constData(), uuid.size() + 1);
    return SUCCESS;
  } catch (...) {
    return FAILED;
  }
}

std::string ProtocolManager::GetName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}
