/*
 * An atomic pointer lets any thread bind or read the logger.
 */
#include "oauth2/library_log.h"

#include <atomic>

namespace {
std::atomic<ILogger *> boundLogger{nullptr};
}

ILogger *OAuth2Log() { return boundLogger.load(); }
void SetOAuth2Log(ILogger *logger) { boundLogger.store(logger); }
