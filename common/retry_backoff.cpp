/*
 * Turns a failure count into jittered exponential waits, using a generator seeded once per object.
 */
#include "common/retry_backoff.h"

#include <algorithm>

RetryBackoff::RetryBackoff(int64_t baseMs, int64_t capMs)
    : base_(std::max<int64_t>(1, baseMs)), cap_(std::max(base_, capMs)), random_(std::random_device{}()) {}

int64_t RetryBackoff::Next() {
  int64_t wait = base_;
  // Doubling stops at cap, so long failure runs cannot overflow; base 100, cap 1000, third
  // failure: 100, 200, 400, jittered to 300..500.
  for (int i = 0; i < failures_ && wait < cap_; ++i) wait *= 2;
  wait = std::min(wait, cap_);
  ++failures_;
  std::uniform_int_distribution<int64_t> jitter(wait * 3 / 4, wait * 5 / 4);
  return jitter(random_);
}
