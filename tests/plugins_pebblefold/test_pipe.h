#pragma once
// A minimal copy pipe for tests: Read of one object feeds Upload of another
// across two threads, with a bounded buffer.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "core/contract/host_services.h"

class TestPipe : public IFetchCallback, public ICacheIO {
 public:
  // Writer side: blocks while more than the bound is buffered.
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override;
  // The writer is done; a non-zero result makes the reader fail.
  void Finish(int result);
  // Reader side: blocks until bytes or the end arrive; 8 after a failed writer
  // or an out-of-order offset; count 0 at the end.
  int Read(_CACHE_READ *request) override;
  int Write(_CACHE_READ *) override { return 1; }

 private:
  static constexpr size_t kBound = 4 << 20;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<char> buffer_;
  uint64_t written_ = 0;
  uint64_t taken_ = 0;
  bool finished_ = false;
  int result_ = 0;
};
