/*
 * Hands the variadic arguments to the logger as a va_list; a throwing logger is silenced, and
 * va_end still runs.
 */
#include "common/write_log.h"

void WriteLog(ILogger *log, int level, const char *format, ...) {
  if (!log || !format) return;
  va_list args;
  va_start(args, format);
  try {
    log->Write(level, format, &args);
  } catch (...) {
  }
  va_end(args);
}
