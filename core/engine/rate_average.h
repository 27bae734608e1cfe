#pragma once
// The running mean of a run's transfer rate and the "hh:mm:ss" time texts of
// the progress display. Not locked: the engine holds its queue mutex.
#include <QString>
#include <cstdint>

// The steady clock in nanoseconds: run start times and item durations.
int64_t SteadyNanoseconds();

struct RateAverage {
  uint64_t average = 0;  // bytes per second
  uint64_t samples = 0;

  // One item of `size` bytes that took `nanoseconds`: items under one whole
  // second give no sample; otherwise the mean of all samples so far.
  void AddSample(uint64_t size, int64_t nanoseconds);
};

// "%1:%2:%3" of hours, minutes and seconds, two digits each (hours above 99
// take more).
QString TimeText(uint64_t seconds);

// Seconds left for `remaining` bytes at `average` bytes per second shared by
// `workers` workers (at least one); "" when there is nothing to estimate.
QString EstimateText(uint64_t remaining, uint64_t average, int workers);
