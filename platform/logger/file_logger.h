#pragma once
// A logger that appends one whole line per Write to a daily file
// "<name>_YYYYMMDD.log" in its folder (folder 0700, files 0600).
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/logger/ilogger.h"

class FileLogger final : public ILogger {
 public:
  FileLogger(std::string directory, std::string name, int level);
  ~FileLogger();
  FileLogger(const FileLogger &) = delete;
  FileLogger &operator=(const FileLogger &) = delete;

  void SetLevel(int level) override;
  int GetLevelMask() override;
  void Reserved() override {}
  void Write(int level, const char *format, va_list *args) override;

  // Bit mask of the levels written for a level 1 (DEBUG) to 5 (CRITICAL).
  static int MaskForLevel(int level);

 private:
  // Opens the file of the given day when it is not the open one. Lock held.
  bool OpenDay(const std::string &day);

  std::string directory_;
  std::string name_;
  std::mutex mutex_;
  std::atomic<int> mask_;  // read without the lock: a line of a level left out costs nothing
  std::string day_;
  FILE *file_ = nullptr;
};
