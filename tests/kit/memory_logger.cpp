/*
 * Keeps log lines in memory behind one mutex, so tests can read them while other threads write.
 * Write formats each message outside the lock and stores it only when its level bit is in the
 * mask. Readers return copies or counts.
 */
#include "tests/kit/memory_logger.h"

#include <cstdio>

void MemoryLogger::SetLevel(int level) {
  if (level < 1) level = 1;
  if (level > 5) level = 5;
  // Level L keeps bit L-1 and all higher bits of five: level 3 gives 0x1F & ~0x3 = 0x1C, and level
  // 1 keeps all of 0x1F.
  SetMask(0x1F & ~((1 << (level - 1)) - 1));
}

int MemoryLogger::GetLevelMask() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mask_;
}

void MemoryLogger::SetMask(int mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  mask_ = mask;
}

void MemoryLogger::Write(int level, const char *format, va_list *args) {
  va_list copy;
  va_copy(copy, *args);
  // The first pass only measures the text. A va_list can be walked once, so each pass takes its
  // own copy. The extra byte holds vsnprintf's NUL and is trimmed afterwards.
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, *args);
    vsnprintf(&text[0], text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(n));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (mask_ & level) lines_.push_back({level, text});
}

std::vector<MemoryLogger::Line> MemoryLogger::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::string MemoryLogger::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const Line &l : lines_) all += l.text + "\n";
  return all;
}

bool MemoryLogger::Contains(const std::string &needle) const { return Count(needle) > 0; }

size_t MemoryLogger::Count(const std::string &needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Line &l : lines_)
    if (l.text.find(needle) != std::string::npos) ++n;
  return n;
}

void MemoryLogger::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}
