/*
 * Keeps the bound logger in one atomic pointer, so it is read and replaced from any thread.
 */
#include "platform/browser/browser_log.h"

#include <atomic>

namespace {
std::atomic<ILogger *> boundLogger{nullptr};
}

ILogger *BrowserLog() { return boundLogger.load(); }
void SetBrowserLog(ILogger *logger) { boundLogger.store(logger); }
