#include "plugins/pebblefold/plugin_log.h"

#include <atomic>

namespace {
std::atomic<ILogger *> g_logger{nullptr};  // the one logger the host binds
}

ILogger *PluginLogger() { return g_logger.load(std::memory_order_acquire); }
void SetPluginLogger(ILogger *log) { g_logger.store(log, std::memory_order_release); }
