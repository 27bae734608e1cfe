/*
 * ZoneGuard sets TZ for its own lifetime, then restores the earlier value, or unsets TZ if there
 * was none. Each change is followed by tzset so later C time calls use it. Utc and Local take a
 * full year and a 1-based month. Utc converts with timegm, which ignores TZ. Local converts with
 * mktime, so its result depends on whichever ZoneGuard is active.
 */
#include "zone_guard.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

ZoneGuard::ZoneGuard(const char *zone) {
  // The string getenv returns may change on the next setenv, so it is copied into old_ first.
  if (const char *old = std::getenv("TZ")) {
    had_ = true;
    old_ = old;
  }
  setenv("TZ", zone, 1);
  tzset();
}

ZoneGuard::~ZoneGuard() {
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

namespace {
std::tm Fields(int year, int month1, int day, int hour, int minute, int second) {
  std::tm tm{};
  // For example, 2024-03 becomes tm_year 124 and tm_mon 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month1 - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}
}  // namespace

int64_t Utc(int year, int month1, int day, int hour, int minute, int second) {
  std::tm tm = Fields(year, month1, day, hour, minute, second);
  return static_cast<int64_t>(timegm(&tm));
}

int64_t Local(int year, int month1, int day, int hour, int minute, int second) {
  std::tm tm = Fields(year, month1, day, hour, minute, second);
  // The value -1 lets mktime decide from the zone whether DST applies, instead of the 0 that the
  // zeroing in Fields would assert.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

std::string UtcText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}
