/*
 * Parses a date first as an exact one and, failing that, as a loose one resolved against a given
 * time or the clock; no exception gets out.
 */
#include "plugins/frame/dates/approx_date.h"

#include <ctime>

ApproxTime CurrentApproxTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  ApproxTime now;
  now.seconds = static_cast<int64_t>(ts.tv_sec);
  // Truncates to whole milliseconds, so 123456789 ns gives 123000 microseconds.
  now.microseconds = static_cast<int32_t>(ts.tv_nsec / 1000000 * 1000);
  return now;
}

int ParseApproxDate(std::string_view text, ApproxTime *result, const ApproxTime &now) {
  if (result == nullptr) return -1;
  try {
    int zone = 0;
    if (ParseExactDate(text, result, &zone, now.seconds) == 0) return 0;
    *result = now;
    return ParseLooseDate(text, result) == 0 ? 0 : -1;
  } catch (...) {
    *result = now;
    return -1;
  }
}

int ParseApproxDate(std::string_view text, ApproxTime *result) {
  return ParseApproxDate(text, result, CurrentApproxTime());
}
