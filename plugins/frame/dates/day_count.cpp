#include "plugins/frame/dates/day_count.h"

#include "plugins/frame/dates/civil_calendar.h"

// Every division truncates toward zero, as the listing formats' own
// arithmetic does; the counts are 64-bit so dates after 2038 stay exact.
int64_t DayCountSeconds(int64_t y, int m, int64_t d) {
  if (m >= 2) {
    m -= 2;
  } else {
    m += 10;
    y -= 1;  // the year is counted from March
  }
  int64_t r = ((d - 1) * 10 + 5 + 306 * static_cast<int64_t>(m)) / 10;
  if (r == 365) {
    y -= 3;
    r = 1460;
  } else {
    r += 365 * (y % 4);
  }
  y /= 4;
  r += 1461 * (y % 25);
  y /= 25;
  if (r == 36524) {
    y -= 3;
    r = 146096;
  } else {
    r += 36524 * (y % 4);
  }
  y /= 4;
  r += 146097 * (y - 5) + 11017;
  return r * 86400;
}

std::optional<int64_t> GuessYearSeconds(int month0, int day, int64_t now) {
  if (month0 < 0 || month0 > 11 || day < 1 || day > 31) return std::nullopt;
  const int64_t current = qfdates::CivilFromSeconds(now).year;
  std::optional<int64_t> last;
  for (int64_t year = current - 1; year <= current + 99; ++year) {
    if (!qfdates::IsCalendarDate(year, month0, day)) continue;
    const int64_t t = DayCountSeconds(year, month0, day);
    last = t;
    if (now - t < 350 * 86400LL) return t;
  }
  return last;
}
