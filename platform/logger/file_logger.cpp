/*
 * Writes log lines to a daily file with size-based rotation. Write does the costly part without
 * the lock (time stamp, formatting, masking secrets), then under mutex_ tests the level mask
 * again, lets OpenDay switch files when the date changed, lets Rotate shift the numbered copies
 * when the line would pass the limit, and appends. size_ counts the bytes of the open file and is
 * what rotation is judged by.
 */
#include "platform/logger/file_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "common/http/hide_secrets.h"

namespace {

const char *LevelText(int level) {
  switch (level) {
    case LOG_DEBUG: return "DEBUG";
    case LOG_MESSAGE: return "MESSAGE";
    case LOG_WARNING: return "WARNING";
    case LOG_ERROR: return "ERROR";
    case LOG_CRITICAL: return "CRITICAL";
    default: return "LOG";
  }
}

}  // namespace

FileLogger::FileLogger(std::string directory, std::string name, int level, off_t rotateBytes,
                       int kept)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      mask_(MaskForLevel(level)),
      rotateBytes_(rotateBytes),
      kept_(kept < 0 ? 0 : kept) {}

FileLogger::~FileLogger() {
  if (file_) fclose(file_);
}

int FileLogger::MaskForLevel(int level) {
  if (level < 1) level = 1;
  if (level > 5) level = 5;
  // Level n writes its own bit and every more severe one.
  return 0x1F & ~((1 << (level - 1)) - 1);
}

void FileLogger::SetLevel(int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  mask_ = MaskForLevel(level);
}

int FileLogger::GetLevelMask() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mask_;
}

bool FileLogger::OpenDay(const std::string &day) {
  if (file_ && day == day_) return true;
  if (file_) {
    fclose(file_);
    file_ = nullptr;
  }
  const std::string path = directory_ + "/" + name_ + "_" + day + ".log";
  // O_NOFOLLOW refuses a symbolic link at the file's own name, and O_APPEND keeps every write at
  // the end.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The open mode applies only to a new file and is cut by the umask, so an existing file is set
  // to 0600 here as well.
  fchmod(fd, 0600);
  struct stat status;
  // Taken from the file, so a day file that already has lines counts toward the size limit.
  size_ = fstat(fd, &status) == 0 ? status.st_size : 0;
  file_ = fdopen(fd, "a");
  if (!file_) {
    close(fd);
    return false;
  }
  day_ = day;
  return true;
}

void FileLogger::Rotate() {
  fclose(file_);
  file_ = nullptr;
  const std::string path = directory_ + "/" + name_ + "_" + day_ + ".log";
  const auto older = [&path](int n) { return path + "." + std::to_string(n); };
  if (kept_ == 0) {
    unlink(path.c_str());
    return;
  }
  unlink(older(kept_).c_str());
  // Example with kept_ 3: ".3" is removed, ".2" becomes ".3", ".1" becomes ".2", and the file
  // becomes ".1"; the next OpenDay creates a fresh file.
  for (int n = kept_ - 1; n >= 1; --n) rename(older(n).c_str(), older(n + 1).c_str());
  rename(path.c_str(), older(1).c_str());
}

void FileLogger::Write(int level, const char *format, va_list *args) {
  if (!format || !args) return;
  // A level left out is neither timed nor formatted.
  if (!(mask_.load(std::memory_order_relaxed) & level)) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char day[16];
  strftime(day, sizeof day, "%Y%m%d", &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  // Format outside the lock; a copy of the list keeps the caller's untouched.
  va_list copy;
  va_copy(copy, *args);
  char small[1024];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string text;
  if (n < 0) {
    text = "(unformattable log line)";
  } else if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, n);
  } else {
    // Example: a 1500-character line gets 1501 bytes for vsnprintf's terminating zero, then is cut
    // back to 1500.
    text.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, *args);
    vsnprintf(&text[0], text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(n));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Whatever a caller passed (a server's answer, a URL, a header), no secret
  // reaches the file.
  text = HideSecrets(text);
  char head[64];
  snprintf(head, sizeof head, "%s.%03ld %-8s ", stamp, now.tv_nsec / 1000000L, LevelText(level));
  const std::string line = head + text + "\n";

  std::lock_guard<std::mutex> lock(mutex_);
  // Tested again under the lock because SetLevel may have changed the mask since the first test.
  if (!(mask_ & level)) return;
  if (!OpenDay(day)) return;
  // A line longer than the limit still goes whole into a file of its own.
  if (size_ > 0 && size_ + static_cast<off_t>(line.size()) > rotateBytes_) {
    Rotate();
    if (!OpenDay(day)) return;
  }
  size_ += static_cast<off_t>(fwrite(line.data(), 1, line.size(), file_));
  fflush(file_);
}
