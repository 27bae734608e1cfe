#pragma once
// A value that is replaced whole and read by many threads (a sign-in
// session, an account job): a reader takes the current one as a counted
// reference that stays valid for as long as it holds it, whatever is
// published meanwhile. Get and Set: any thread.
#include <memory>
#include <mutex>

template <typename T>
class SharedSlot {
 public:
  // The current value; null before the first Set.
  std::shared_ptr<T> Get() const {
    std::lock_guard<std::mutex> lock(mutex);
    return value;
  }
  // Replaces the value; readers that took the old one keep it.
  void Set(std::shared_ptr<T> next) {
    std::lock_guard<std::mutex> lock(mutex);
    value = std::move(next);
  }

 private:
  mutable std::mutex mutex;
  std::shared_ptr<T> value;
};
