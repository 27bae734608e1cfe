#pragma once
// The logger object every deliverable writes through. The slot order is a
// binary contract: the program hands one pointer to every library and plug-in.
#include <cstdarg>

// Levels of Write: one bit each.
enum LogLevel : int {
  LOG_DEBUG = 1,
  LOG_MESSAGE = 2,
  LOG_WARNING = 4,
  LOG_ERROR = 8,
  LOG_CRITICAL = 16,
};

class ILogger {
 public:
  // Level 1 (DEBUG) to 5 (CRITICAL): lines below it are dropped. Any thread.
  virtual void SetLevel(int level) = 0;
  // Bit mask of the levels written; bit 0 set when DEBUG lines are written.
  virtual int GetLevelMask() = 0;
  // Unused by the system; kept so Write stays the fourth slot.
  virtual void Reserved() = 0;
  // One printf-style line. Any thread, concurrently.
  virtual void Write(int level, const char *format, va_list *args) = 0;

 protected:
  ~ILogger() = default;
};

#define QF_LOGGER_EXPORT extern "C" __attribute__((visibility("default")))

// The library's exports: a folder to write into, a named logger, its release.
QF_LOGGER_EXPORT int InitLogger(const char *directory);
QF_LOGGER_EXPORT int GetLogger(int kind, const char *name, int level, ILogger **out);
QF_LOGGER_EXPORT void ReleaseLogger(const char *name);
