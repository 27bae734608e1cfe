#pragma once
// A clock the test moves by hand.
#include <atomic>

#include "core/runner/run_clock.h"

class FakeClock : public RunClock {
 public:
  int64_t NowMs() const override { return now.load(); }
  int LocalMinute() const override { return minute.load(); }
  std::atomic<int64_t> now{1000};
  std::atomic<int> minute{30};
};
