// The exact date reader: a complete date with its zone, or nothing.
#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/date_internal.h"

using namespace qfdates;

namespace {

// The state one parse shares between the word, number and offset readers. A zoneMinutes of -1
// means no zone has been read yet, and the readers test for it before filling a zone in. The now
// value is only passed on to ParseNumberGroup.
struct ExactState {
  DateFields fields;
  int zoneMinutes = -1;
  bool absolute = false;  // the fields came from a count of UTC seconds
  int64_t now = 0;
};

// Returns how many characters of the word it used. It tries month names first, then weekday names,
// then zone rows, then AM and PM; any other run of letters is skipped whole.
size_t ExactDateWord(std::string_view text, size_t pos, ExactState *st) {
  const std::string_view rest = text.substr(pos);
  for (int i = 0; i < 12; ++i) {
    const size_t n = CountWordMatch(rest, kMonthNames[i]);
    // At least three matching letters are needed, so a word of one or two letters never names a
    // month.
    if (n > 2) {
      st->fields.month = i;
      // "06-Nov-94": the number after "Nov-" is the year, not a zone offset.
      if (pos + n + 1 < text.size() && text[pos + n] == '-' && IsAsciiDigit(text[pos + n + 1]))
        return n + 1;
      return n;
    }
  }
  for (int i = 0; i < 7; ++i) {
    const size_t n = CountWordMatch(rest, kWeekdayNames[i]);
    if (n > 2) {
      st->fields.weekday = i;
      return n;
    }
  }
  for (const ZoneRow &row : kZoneRows) {
    const size_t n = CountWordMatch(rest, row.name);
    // A zone name of one or two letters counts only when the word matches it whole.
    if (n > 2 || (n > 0 && n == std::string_view(row.name).size())) {
      // Only the first zone word sets the offset; a later signed offset still replaces it. The
      // row's hours and daylight hours are added, then turned into minutes.
      if (st->zoneMinutes == -1) st->zoneMinutes = (row.hours + row.daylight) * 60;
      return n;
    }
  }
  if (CountWordMatch(rest, "PM") == 2) {
    // An hour not read yet becomes 11 (-1 % 12 + 12); a later time replaces it.
    st->fields.hour = st->fields.hour % 12 + 12;
    return 2;
  }
  // The hour 12 becomes 0. An unread hour of -1 stays -1, because -1 % 12 is -1 in C++.
  if (CountWordMatch(rest, "AM") == 2) {
    st->fields.hour = st->fields.hour % 12;
    return 2;
  }
  size_t n = 0;
  while (n < rest.size() && IsAsciiLetter(rest[n])) ++n;
  return n;
}

// Returns the digits or number group it used. A bare number is placed by its digit count and by
// which fields are still unset.
size_t ExactDateNumber(std::string_view text, size_t pos, ExactState *st) {
  const NumberToken num = ReadNumber(text, pos);
  const uint64_t n = num.value;
  DateFields &f = st->fields;
  // A count of nine or more digits is taken as seconds only when it comes before every other date
  // or time field.
  if (n >= 100000000 && f.year == -1 && f.month == -1 && f.day == -1 && f.hour == -1 &&
      f.minute == -1 && f.second == -1) {
    // A bare count of seconds since 1970, UTC. Counts past 9999 are kept out
    // of the calendar arithmetic; FieldsToUtcSeconds refuses them anyway.
    const int64_t s = n > 253402300799ULL ? 253402300800LL : static_cast<int64_t>(n);
    const CivilTime t = CivilFromSeconds(s);
    // Years are kept counted from 1900 and months from 0, as in std::tm.
    f.year = t.year - 1900;
    f.month = t.month0;
    f.day = t.day;
    f.hour = t.hour;
    f.minute = t.minute;
    f.second = t.second;
    f.weekday = t.weekday;
    st->absolute = true;
    return num.digits;
  }
  // A separator followed by a digit hands the whole group to ParseNumberGroup. If that returns 0,
  // the first number is read on its own below.
  if (num.end + 1 < text.size()) {
    const char sep = text[num.end];
    if ((sep == '-' || sep == '.' || sep == '/' || sep == ':') && IsAsciiDigit(text[num.end + 1])) {
      const size_t used = ParseNumberGroup(text, pos, &f, st->now);
      if (used > 0) return used;
    }
  }
  const size_t k = num.digits;
  if (k == 4) {
    // Four digits up to 1400 are an offset when no zone has been read, for example 0530 becomes
    // 530 - 5 * 40 = 330 minutes. Four digits above 1900 and below 2100 are a year; any other four
    // digits are used up and dropped.
    if (n <= 1400 && st->zoneMinutes == -1) {
      st->zoneMinutes = static_cast<int>(n - (n / 100) * 40);  // hhmm, east of UTC
    } else if (n > 1900 && n < 2100) {
      f.year = static_cast<int64_t>(n) - 1900;
    }
    return 4;
  }
  // Three digits, and five or more digits once a field is set, are skipped.
  if (k == 3 || k >= 5) return k;
  bool set = false;
  // For "06-Nov-94", 06 becomes the day. The word reader takes "Nov-", then 94 (too large for a
  // day) becomes the year 94, which is 1994.
  if (n >= 1 && n <= 31 && f.day == -1) {
    f.day = static_cast<int64_t>(n);
    set = true;
  } else if (k == 2 && f.year == -1) {
    // Two-digit years: 00-69 after a day are 2000-2069, 70-99 are 1970-1999.
    if (n < 70 && f.day != -1) {
      f.year = static_cast<int64_t>(n) + 100;
      set = true;
    } else if (n >= 70) {
      f.year = static_cast<int64_t>(n);
      set = true;
    }
  }
  // A number taken as neither a day nor a year becomes the month when it is 1-12 and no month is
  // set.
  if (!set && n >= 1 && n <= 12 && f.month == -1) f.month = static_cast<int64_t>(n) - 1;
  return k;
}

// Reads a sign followed by hhmm, hh, or hh:mm. It returns the characters used, counted from the
// sign. It replaces any zone read earlier, and an offset with hours of 24 or more, or minutes of
// 60 or more, is used up but not kept.
size_t ParseZoneOffset(std::string_view text, size_t pos, ExactState *st) {
  const bool negative = text[pos] == '-';
  const NumberToken num = ReadNumber(text, pos + 1);
  size_t end = num.end;
  uint64_t hours = 0;
  uint64_t minutes = 0;
  if (num.digits == 4) {
    hours = num.value / 100;
    minutes = num.value % 100;
  } else if (num.digits == 2) {
    hours = num.value;
    if (end < text.size() && text[end] == ':') {
      const NumberToken mm = ReadNumber(text, end + 1);
      end = mm.end;
      // "+05:30" is six characters; any other length of the minutes part leaves the zone unset.
      if (end - pos != 6) return end - pos;  // only "+hh:mm"
      minutes = mm.value;
    }
  } else {
    return end - pos;
  }
  if (minutes < 60 && hours < 24) {
    const int total = static_cast<int>(hours * 60 + minutes);
    st->zoneMinutes = negative ? -total : total;
  }
  return end - pos;
}

// "@<seconds> <+|-><hhmm>", then the end or a line feed.
bool ParseRawForm(std::string_view rest, ApproxTime *result, int *zoneMinutes) {
  // At most 18 digits, so the count fits in an int64_t.
  const NumberToken num = ReadNumber(rest, 0);
  if (num.digits == 0 || num.digits > 18) return false;
  size_t i = num.end;
  if (i + 6 > rest.size() || rest[i] != ' ' || (rest[i + 1] != '+' && rest[i + 1] != '-'))
    return false;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!IsAsciiDigit(rest[k])) return false;
  }
  if (i + 6 < rest.size() && rest[i + 6] != '\n') return false;
  const int hhmm = (rest[i + 2] - '0') * 1000 + (rest[i + 3] - '0') * 100 +
                   (rest[i + 4] - '0') * 10 + (rest[i + 5] - '0');
  // The hhmm value is not range-checked, for example +0130 gives 1 * 60 + 30 = 90 minutes.
  const int minutes = hhmm / 100 * 60 + hhmm % 100;
  result->seconds = static_cast<int64_t>(num.value);
  *zoneMinutes = rest[i + 1] == '-' ? -minutes : minutes;
  return true;
}

}  // namespace

// Returns -1 for fields outside 1970-2099 or for any missing or impossible field. Otherwise it
// counts days from 1970: 365 * y less 25550 (which is 365 * 70), plus (y - 69) / 4 leap days
// before the year. For example, y = 73 counts 1972.
int64_t FieldsToUtcSeconds(const DateFields &f) {
  const int64_t y = f.year;
  if (y < 70 || y >= 200 || f.month < 0 || f.month > 11) return -1;
  if (f.hour < 0 || f.minute < 0 || f.second < 0) return -1;
  // A day that the month does not have (none read, 31 April) is no date;
  // within 1970-2099 every fourth year is a leap year.
  if (!IsCalendarDate(y + 1900, static_cast<int>(f.month), f.day)) return -1;
  // An hour of 24 and a second of 60 are accepted.
  if (f.hour > 24 || f.minute > 59 || f.second > 60) return -1;
  // The current year's leap day counts from March on, for example y = 72 (1972), since (72 - 68) %
  // 4 is 0.
  const int64_t leapDay = f.month >= 2 && (y - 68) % 4 == 0 ? 1 : 0;
  const int64_t day = f.day - 1 + leapDay;
  const int64_t days = 365 * y + kDaysBeforeMonth[f.month] + (y - 69) / 4 + day - 25550;
  return f.second + 60 * (f.minute + 60 * (f.hour + 24 * days));
}

// Returns 0 or -1. The result and zoneMinutes are written only on success, and any exception
// becomes -1.
int ParseExactDate(std::string_view text, ApproxTime *result, int *zoneMinutes, int64_t now) {
  if (result == nullptr || zoneMinutes == nullptr) return -1;
  try {
    ExactState st;
    st.now = now;
    // When the raw form does not match, the '@' is stepped over and the text is scanned as usual.
    if (!text.empty() && text[0] == '@' && ParseRawForm(text.substr(1), result, zoneMinutes))
      return 0;  // taken as given: the zone is reported, not applied
    size_t pos = 0;
    // Reading stops at the first line feed.
    while (pos < text.size() && text[pos] != '\n') {
      const char c = text[pos];
      size_t step = 1;
      if (IsAsciiLetter(c)) {
        step = ExactDateWord(text, pos, &st);
      } else if (IsAsciiDigit(c)) {
        step = ExactDateNumber(text, pos, &st);
      } else if ((c == '+' || c == '-') && pos + 1 < text.size() && IsAsciiDigit(text[pos + 1])) {
        step = ParseZoneOffset(text, pos, &st);
      }
      // A reader that used nothing still moves the scan on by one character.
      pos += step == 0 ? 1 : step;
    }
    int64_t seconds = FieldsToUtcSeconds(st.fields);
    if (seconds == -1) return -1;
    if (st.zoneMinutes == -1) {
      // No zone in the text: the computer's own offset for that date.
      const std::optional<int64_t> local = SecondsFromLocalFields(st.fields);
      // The same fields read as UTC and as local time differ by the local offset. For example, if
      // the local reading is 3600 seconds later, then (seconds - local) / 60 is -60 minutes. With
      // no local reading the offset is 0.
      st.zoneMinutes = local ? static_cast<int>((seconds - *local) / 60) : 0;
    }
    // A count of seconds is already UTC, so its zone is reported but not subtracted.
    if (!st.absolute) seconds -= static_cast<int64_t>(st.zoneMinutes) * 60;
    result->seconds = seconds;
    result->microseconds = static_cast<int32_t>(st.fields.microseconds);
    *zoneMinutes = st.zoneMinutes;
    return 0;
  } catch (...) {
    return -1;
  }
}

// The current time bounds ParseNumberGroup's year guess and its limit on dates ahead.
int ParseExactDate(std::string_view text, ApproxTime *result, int *zoneMinutes) {
  return ParseExactDate(text, result, zoneMinutes, CurrentApproxTime().seconds);
}
