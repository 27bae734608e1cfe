// The exports of the push layer (libpush.so). Every export catches everything.
#include <atomic>

#include "platform/push/push.h"
#include "platform/push/push_client.h"
#include "platform/push/push_log.h"

namespace {
std::atomic<ILogger *> boundLogger{nullptr};
}

// Atomic, so the logger can be bound on one thread and read on another.
ILogger *PushLog() { return boundLogger.load(); }
void SetPushLog(ILogger *logger) { boundLogger.store(logger); }

QF_PUSH_EXPORT void Push_BindLogger(ILogger *logger) { SetPushLog(logger); }

QF_PUSH_EXPORT int GetPush(QObject *owner, IPush **out) {
  if (!out) return 1;
  *out = nullptr;
  try {
    auto *client = new PushClient;
    // Moved to the owner's thread so its signals and callbacks run there; without an owner it
    // stays on the calling thread.
    if (owner) client->moveToThread(owner->thread());
    *out = client;
    return 0;
  } catch (...) {
    return 1;
  }
}
