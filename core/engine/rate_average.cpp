/*
 * Keeps a running integer mean of per-item transfer rates, and formats durations and time-left
 * estimates as hh:mm:ss.
 */
#include "core/engine/rate_average.h"

#include <chrono>

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RateAverage::AddSample(uint64_t size, int64_t nanoseconds) {
  if (nanoseconds < 0) return;
  // Only whole seconds count: 1.9 s counts as 1 s, so 10,000,000 bytes in 1.9 s gives a sample of
  // 10,000,000 bytes per second.
  const uint64_t seconds = static_cast<uint64_t>(nanoseconds) / 1000000000ULL;
  if (seconds == 0) return;
  const uint64_t rate = size / seconds;
  if (samples == 0)
    average = rate;
  else
    average = (samples * average + rate) / (samples + 1);
  ++samples;
}

QString TimeText(uint64_t seconds) {
  const uint64_t hours = seconds / 3600;
  const uint64_t minutes = (seconds - 3600 * hours) / 60;
  return QString("%1:%2:%3")
      .arg(static_cast<qulonglong>(hours), 2, 10, QChar('0'))
      .arg(static_cast<qulonglong>(minutes), 2, 10, QChar('0'))
      .arg(static_cast<qulonglong>(seconds % 60), 2, 10, QChar('0'));
}

QString EstimateText(uint64_t remaining, uint64_t average, int workers) {
  if (average == 0 || remaining == 0) return QString();
  const uint64_t divisor = workers < 1 ? 1 : static_cast<uint64_t>(workers);
  // Remaining bytes over the rate gives the seconds for one worker, and that is then divided
  // evenly among the workers.
  return TimeText((remaining / average) / divisor);
}
