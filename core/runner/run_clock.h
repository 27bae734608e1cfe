#pragma once
// Where the scheduler reads the time: a monotonic 64-bit millisecond count for
// the profiles' timers and the local wall-clock minute for hourly runs. Tests
// give the scheduler a clock of their own.
#include <QElapsedTimer>
#include <cstdint>

class RunClock {
 public:
  RunClock();
  virtual ~RunClock() = default;
  // Milliseconds since some fixed point; never goes back. Any thread.
  virtual int64_t NowMs() const;
  // The minute (0-59) of the current local time. Any thread.
  virtual int LocalMinute() const;

 private:
  QElapsedTimer timer_;
};
