#pragma once
// The one way every deliverable writes a log line: a printf format that is
// always a literal of ours, never outside text. Nothing happens without a logger.
#include "contract/ilogger.h"

void WriteLog(ILogger *log, int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
