#pragma once
// Day arithmetic of the FTP listing readers: the midnight of a calendar date
// and the placing of a listed date that carries no year.
#include <cstdint>
#include <optional>

// Seconds since 1970 of the UTC midnight of (year, month counted from 0, day
// of month), by the March-based 4/100/400-year count. Callers pass a month
// 0-11 and a day 1-31; a day past the month's end counts on into the next.
int64_t DayCountSeconds(int64_t year, int month0, int64_t day);

// The midnight of (month0, day) in the year that places it within the 350
// days up to `now` when there is one, else at its next occurrence after now
// (at most 16 days ahead). Years are tried from now's year - 1 upward; a year
// in which the date does not exist (29 February) is passed over. No value when
// the date exists in no year (month outside 0-11, day outside the month).
std::optional<int64_t> GuessYearSeconds(int month0, int day, int64_t now);
