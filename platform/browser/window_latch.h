#pragma once
// Whether a browser window has been closed, and the wait of RunUntil on it.
// Shared by both variants. Thread-safe.
#include <condition_variable>
#include <functional>
#include <mutex>

class WindowLatch {
 public:
  // How often Wait evaluates the caller's done test.
  static constexpr int kPollMs = 10;

  // Marks the window closed and wakes every waiter. Idempotent.
  void Close();
  bool IsClosed() const;
  // Wakes the waiters so they evaluate their tests again.
  void Notify();
  // Returns once the window is closed, done(context) is true, or giveUp()
  // (called under no lock of ours) is true. A null done only waits for the
  // close or giveUp.
  void Wait(bool (*done)(void *), void *context, const std::function<bool()> &giveUp);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  unsigned generation_ = 0;
};
