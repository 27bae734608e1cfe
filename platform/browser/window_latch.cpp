#include "platform/browser/window_latch.h"

#include <chrono>

void WindowLatch::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ++generation_;
  }
  changed_.notify_all();
}

bool WindowLatch::IsClosed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void WindowLatch::Notify() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

void WindowLatch::Wait(bool (*done)(void *), void *context, const std::function<bool()> &giveUp) {
  for (;;) {
    if (IsClosed()) return;
    if (done && done(context)) return;
    if (giveUp && giveUp()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned seen = generation_;
    // The done test belongs to someone else (a listener thread sets what it
    // reads), so it is polled; a close or a change of ours wakes at once.
    changed_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                      [&] { return closed_ || generation_ != seen; });
  }
}
