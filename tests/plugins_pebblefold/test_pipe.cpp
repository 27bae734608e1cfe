/*
 * One mutex and one condition variable guard a bounded byte queue: OnData appends to it and Read
 * takes from its front, each side counting its own bytes so an out-of-order offset fails the
 * transfer. Finish ends the stream, and every change wakes all waiters.
 */
#include "tests/plugins_pebblefold/test_pipe.h"

#include <algorithm>

int TestPipe::OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits only while the buffer is at or above the bound, so a single large chunk may push it
  // past.
  changed_.wait(lock, [&] { return buffer_.size() < kBound; });
  if (offset != written_) result_ = 8;
  const char *bytes = static_cast<const char *>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + len);
  written_ += len;
  if (written) *written = len;
  changed_.notify_all();
  return 0;
}

void TestPipe::Finish(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  if (result != 0) result_ = result;
  changed_.notify_all();
}

int TestPipe::Read(_CACHE_READ *request) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !buffer_.empty() || finished_ || result_ != 0; });
  // Once a bad offset or a failed Finish sets result_, every read fails; a finished, empty buffer
  // gives count 0.
  if (result_ != 0 || request->offset != taken_) return 8;
  const size_t n = std::min<size_t>(request->capacity, buffer_.size());
  std::copy(buffer_.begin(), buffer_.begin() + n, static_cast<char *>(request->buffer));
  buffer_.erase(buffer_.begin(), buffer_.begin() + n);
  taken_ += n;
  request->count = static_cast<uint32_t>(n);
  changed_.notify_all();
  return 0;
}
