// ParseApproxDate and its two readers on arbitrary bytes, in a zone with
// daylight saving, with a fixed and a varying "now".
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "plugins/frame/dates/approx_date.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  ApproxTime now;
  now.seconds = 1593590400;  // 2020-07-01 08:00 UTC, summer time in the zone
  now.microseconds = 250000;
  ApproxTime result;
  const int found = ParseApproxDate(text, &result, now);
  if (result.microseconds < 0 || result.microseconds > 999999) std::abort();
  // Nothing found: the result is the current time, untouched.
  if (found != 0 && (result.seconds != now.seconds || result.microseconds != now.microseconds))
    std::abort();

  int zone = 0;
  ApproxTime exact;
  if (ParseExactDate(text, &exact, &zone, now.seconds) == 0) {
    if (exact.microseconds < 0 || exact.microseconds > 999999) std::abort();
  }
  ApproxTime loose;
  loose.seconds = 1609459199;  // 2020-12-31 23:59:59 UTC, winter time
  ParseLooseDate(text, &loose);
  return 0;
}
