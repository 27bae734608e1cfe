#pragma once
// A logger that keeps every line in memory, for tests that assert on the log.
#include <mutex>
#include <string>
#include <vector>

#include "contract/ilogger.h"

class MemoryLogger final : public ILogger {
 public:
  struct Line {
    int level;
    std::string text;
  };

  explicit MemoryLogger(int mask = 0x1F) : mask_(mask) {}

  void SetLevel(int level) override;
  int GetLevelMask() override;
  void Reserved() override {}
  void Write(int level, const char *format, va_list *args) override;

  std::vector<Line> Lines() const;
  // Every line, one per row, for substring checks.
  std::string Text() const;
  bool Contains(const std::string &needle) const;
  size_t Count(const std::string &needle) const;
  void Clear();
  void SetMask(int mask);

 private:
  mutable std::mutex mutex_;
  int mask_;
  std::vector<Line> lines_;
};
