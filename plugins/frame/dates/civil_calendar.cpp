/*
 * Converts between proleptic Gregorian dates and day or second counts since 1970 using integer
 * arithmetic only, with floor division keeping dates before 1970 right. Years run from 1 March in
 * 400-year eras of 146097 days, so the leap day ends a year.
 */
#include "plugins/frame/dates/civil_calendar.h"

namespace qfdates {

namespace {
// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month0) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month0 < 0 || month0 > 11) return 0;
  return month0 == 1 && IsLeapYear(year) ? 29 : kDays[month0];
}

bool IsCalendarDate(int64_t year, int month0, int64_t day) {
  return day >= 1 && day <= DaysInMonth(year, month0);
}

// Counts in 400-year eras starting on 1 March, so the leap day ends a year.
int64_t DaysFromCivil(int64_t year, int month0, int64_t day) {
  const int64_t m = month0 + 1;
  const int64_t y = m <= 2 ? year - 1 : year;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01; for 1970-01-01, y is 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 gives 0.
  return era * 146097 + doe - 719468;
}

CivilTime CivilFromSeconds(int64_t seconds) {
  CivilTime t;
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  // 1970-01-01 was a Thursday (4); a negative remainder for earlier days is lifted into 0-6.
  const int64_t wd = (days + 4) % 7;
  t.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);

  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  t.month0 = static_cast<int>(m - 1);
  // January and February end the March-based year, so they belong to the next calendar year.
  t.year = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return t;
}

}  // namespace qfdates
