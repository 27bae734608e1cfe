#pragma once
// A paged listing that repeats itself, on demand, for the fakes of paging
// services: the page asked for at item `at` (an offset, or the start a page
// token or next link stands for) is answered as the page at item `with`,
// items and next page alike. With `with` one page before `at`, the answer
// names the page just asked for as its next one: a next link that repeats.
//
//   RepeatedPages repeated;             // a member of the fake
//   repeated.Repeat(1000, 0);           // offset 1000 answered with page 1
//   start = repeated.Start(start);      // in the listing handler
//
// Thread-safe.
#include <cstddef>
#include <map>
#include <mutex>

class RepeatedPages {
 public:
  void Repeat(size_t at, size_t with) {
    std::lock_guard<std::mutex> lock(mutex_);
    starts_[at] = with;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    starts_.clear();
  }
  // The start to answer for a page asked for at `asked`.
  size_t Start(size_t asked) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = starts_.find(asked);
    return found == starts_.end() ? asked : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<size_t, size_t> starts_;
};
