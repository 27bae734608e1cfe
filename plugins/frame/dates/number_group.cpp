// Number groups of the date readers: "10:00:00.123" and "01/02/2015".
#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/date_internal.h"

namespace qfdates {

namespace {

// Places (Y, M, D) as a date when it can be one; Y = -1 when the group gave
// no year. Two-digit years 00-69 are 2000-2069 and 70-99 are 1970-1999.
bool AcceptCalendarDate(int64_t y, int64_t m, int64_t d, int64_t now, DateFields *fields) {
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  int64_t year = 0;
  if (y == -1) {
    // No year: the last occurrence, as the loose reader places such a date
    // (a month still ahead of now's falls in the year before).
    const CivilTime today = CivilFromSeconds(now);
    year = today.year - 1900 - (m - 1 > today.month0 ? 1 : 0);
  } else if (y >= 1970 && y <= 2099) {
    year = y - 1900;
  } else if (y >= 70 && y <= 99) {
    year = y;
  } else if (y >= 0 && y <= 69) {
    year = y + 100;
  } else {
    return false;
  }
  // A date that does not exist (31 April, 29 February 2015) is no reading.
  if (!IsCalendarDate(year + 1900, static_cast<int>(m - 1), d)) return false;
  DateFields copy = *fields;
  copy.month = m - 1;
  copy.day = d;
  copy.year = year;
  if (FieldsToUtcSeconds(copy) > now + 864000) return false;  // more than ten days ahead
  fields->month = m - 1;
  fields->day = d;
  if (y != -1) fields->year = year;
  return true;
}

}  // namespace

size_t ParseNumberGroup(std::string_view text, size_t pos, DateFields *fields, int64_t now) {
  const NumberToken a = ReadNumber(text, pos);
  if (a.end + 1 >= text.size()) return 0;
  const char sep = text[a.end];
  if (!IsAsciiDigit(text[a.end + 1])) return 0;
  const NumberToken b = ReadNumber(text, a.end + 1);
  size_t end = b.end;
  int64_t c = -1;
  int64_t fraction = 0;
  if (end + 1 < text.size() && text[end] == sep && IsAsciiDigit(text[end + 1])) {
    const NumberToken cn = ReadNumber(text, end + 1);
    c = static_cast<int64_t>(cn.value);
    end = cn.end;
    if (end + 1 < text.size() && text[end] == '.' && IsAsciiDigit(text[end + 1])) {
      // Fractions of a second: the first six digits are the microseconds.
      size_t i = end + 1;
      int taken = 0;
      while (i < text.size() && IsAsciiDigit(text[i])) {
        if (taken < 6) {
          fraction = fraction * 10 + (text[i] - '0');
          ++taken;
        }
        ++i;
      }
      for (; taken < 6; ++taken) fraction *= 10;
      end = i;
    }
  }
  const int64_t av = static_cast<int64_t>(a.value);
  const int64_t bv = static_cast<int64_t>(b.value);

  if (sep == ':') {
    if (av > 24 || bv > 59) return 0;
    const int64_t second = c == -1 ? 0 : c;
    if (second > 60) return 0;
    fields->hour = av;
    fields->minute = bv;
    fields->second = second;
    fields->microseconds = fraction;
    return end - pos;
  }
  if (sep != '-' && sep != '.' && sep != '/') return 0;
  const bool accepted =
      (av > 70 && (AcceptCalendarDate(av, bv, c, now, fields) ||
                   AcceptCalendarDate(av, c, bv, now, fields))) ||
      (sep != '.' && AcceptCalendarDate(c, av, bv, now, fields)) ||
      AcceptCalendarDate(c, bv, av, now, fields) ||
      (sep == '.' && AcceptCalendarDate(c, av, bv, now, fields));
  return accepted ? end - pos : 0;
}

}  // namespace qfdates
