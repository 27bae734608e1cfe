#pragma once
// Proleptic Gregorian calendar arithmetic on 64-bit day and second counts
// since 1970-01-01 00:00 UTC. No time zone, no C library state.
#include <cstdint>

namespace qfdates {

bool IsLeapYear(int64_t year);
// Days of month0 (0 January) in year; 0 for a month outside 0-11.
int DaysInMonth(int64_t year, int month0);
// True when day is a day of that month (1 to the month's length).
bool IsCalendarDate(int64_t year, int month0, int64_t day);
// Days since 1970-01-01 of the date; month0 must be 0-11, any day is counted on.
int64_t DaysFromCivil(int64_t year, int month0, int64_t day);

struct CivilTime {
  int64_t year = 1970;
  int month0 = 0;   // 0 January
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 Sunday
};

// The UTC calendar fields of seconds since 1970 (any 64-bit value whose day
// count fits; callers keep seconds within +-2^62).
CivilTime CivilFromSeconds(int64_t seconds);

}  // namespace qfdates
