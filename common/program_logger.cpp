/*
 * Keeps the program's logger in one atomic pointer: a reader's acquire load sees the logger that
 * Set published with release.
 */
#include "common/program_logger.h"

#include <atomic>

namespace {
std::atomic<ILogger *> g_programLogger{nullptr};
}

ILogger *GetProgramLogger() { return g_programLogger.load(std::memory_order_acquire); }
void SetProgramLogger(ILogger *log) { g_programLogger.store(log, std::memory_order_release); }
