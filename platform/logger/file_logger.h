#pragma once
// A logger that appends one whole line per Write to a daily file
// "<name>_YYYYMMDD.log" in its folder (folder 0700, files 0600). A file that
// would grow past its size limit is rotated first: it becomes ".1", ".1"
// becomes ".2" and so on; the oldest beyond the kept count is removed.
#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "contract/ilogger.h"

class FileLogger final : public ILogger {
 public:
  static constexpr off_t kRotateBytes = 4 * 1024 * 1024;
  static constexpr int kKeptFiles = 3;

  // `rotateBytes`: the size a file may reach; `kept`: rotated files kept.
  FileLogger(std::string directory, std::string name, int level, off_t rotateBytes = kRotateBytes,
             int kept = kKeptFiles);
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
  // Closes the open file and moves it to ".1" (the older ones one further).
  // Lock held.
  void Rotate();

  std::string directory_;
  std::string name_;
  std::mutex mutex_;
  std::atomic<int> mask_;  // read without the lock: a line of a level left out costs nothing
  const off_t rotateBytes_;
  const int kept_;
  std::string day_;
  FILE *file_ = nullptr;
  off_t size_ = 0;  // of the open file
};
