/*
 * Waits between attempts, either through an injected sleeper or by sleeping the seconds scaled by
 * an environment factor.
 */
#include "plugins/frame/wait.h"

#include <chrono>
#include <cstdlib>
#include <thread>

void ScaledSleep(int seconds, const char *scaleVariable) {
  double scale = 1.0;
  if (const char *text = scaleVariable ? std::getenv(scaleVariable) : nullptr) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // An unparsable factor, or one outside 0 to 1000, leaves the scale at 1.
    if (end != text && value >= 0 && value <= 1000) scale = value;
  }
  const auto wait = std::chrono::duration<double>(seconds * scale);
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

void WaitSleeper::Set(Sleeper s) {
  std::lock_guard<std::mutex> lock(mutex);
  sleeper = std::move(s);
}

void WaitSleeper::Sleep(int seconds) const {
  Sleeper s;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The sleeper is copied under the lock and called outside it, so a long sleep never blocks
    // Set.
    s = sleeper;
  }
  if (s)
    s(seconds);
  else
    ScaledSleep(seconds, variable);
}
