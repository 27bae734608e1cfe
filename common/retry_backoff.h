#pragma once
// The waits between attempts that nobody asked for, after failures: `base`
// after the first failure, twice as long after each further one up to `cap`,
// each a quarter shorter or longer at random, so that clients cut off
// together do not all come back in the same second. Not thread-safe: one
// owner thread.
#include <cstdint>
#include <random>

class RetryBackoff {
 public:
  RetryBackoff(int64_t baseMs, int64_t capMs);

  // Counts a failure and answers the wait before the next attempt, in
  // milliseconds: within [0.75, 1.25] of min(cap, base * 2^(failures - 1)).
  int64_t Next();
  // After a success: the next failure waits `base` again.
  void Reset() { failures_ = 0; }
  int Failures() const { return failures_; }

 private:
  int64_t base_;
  int64_t cap_;
  int failures_ = 0;
  std::mt19937_64 random_;
};
