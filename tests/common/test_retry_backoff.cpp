// The waits between automatic attempts: doubling from the base to the cap,
// each within a quarter of its step, and back to the base after a success.
#include <gtest/gtest.h>

#include <set>

#include "common/retry_backoff.h"

TEST(RetryBackoff, DoublesFromTheBaseToTheCapWithJitter) {
  RetryBackoff backoff(5000, 300000);
  const int64_t steps[] = {5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000};
  std::set<int64_t> seen;
  for (int round = 0; round < 50; ++round) {
    backoff.Reset();
    for (int64_t step : steps) {
      const int64_t wait = backoff.Next();
      EXPECT_GE(wait, step * 3 / 4) << step;
      EXPECT_LE(wait, step * 5 / 4) << step;
      if (step == 5000) seen.insert(wait);
    }
    EXPECT_EQ(backoff.Failures(), 9);
  }
  // Not one fixed wait: clients cut off together spread out.
  EXPECT_GT(seen.size(), 10u);
}

TEST(RetryBackoff, ManyFailuresStayAtTheCapAndOddArgumentsAreMadeSane) {
  RetryBackoff backoff(1000, 4000);
  for (int i = 0; i < 10000; ++i) backoff.Next();
  EXPECT_LE(backoff.Next(), 5000);
  RetryBackoff zero(0, 0);  // a base of at least a millisecond, the cap never below it
  EXPECT_GE(zero.Next(), 0);
  EXPECT_LE(zero.Next(), 1);
}
