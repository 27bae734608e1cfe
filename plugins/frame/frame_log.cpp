#include "plugins/frame/frame_log.h"

#include <atomic>

namespace {
std::atomic<ILogger *> g_frameLogger{nullptr};  // the one logger the host binds
}

ILogger *FrameLogger() { return g_frameLogger.load(std::memory_order_acquire); }
void SetFrameLogger(ILogger *log) { g_frameLogger.store(log, std::memory_order_release); }
