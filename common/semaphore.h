#pragma once
// A counting semaphore: each Post releases exactly one Wait. No time-out.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Semaphore {
 public:
  explicit Semaphore(int32_t count = 0) : count_(count) {}
  virtual ~Semaphore() = default;
  Semaphore(const Semaphore &) = delete;
  Semaphore &operator=(const Semaphore &) = delete;

  // Adds one and wakes one waiter. Any thread.
  void Post() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_one();
  }

  // Blocks while nothing was posted, then takes one. Any thread.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t count_;
};
