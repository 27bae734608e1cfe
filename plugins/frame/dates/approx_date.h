#pragma once
// The free-form date reader: HTTP, ISO and numeric dates with zones, and
// relative or vague texts ("yesterday", "3 days ago", "5pm") resolved against
// the current time in the computer's local zone. Seconds are 64-bit.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Seconds since 1970-01-01 00:00:00 UTC and microseconds.
struct ApproxTime {
  int64_t seconds = 0;
  int32_t microseconds = 0;
};

// Date fields; -1 marks a field the text has not set.
struct DateFields {
  int64_t second = -1;
  int64_t minute = -1;
  int64_t hour = -1;
  int64_t day = -1;    // 1-31
  int64_t month = -1;  // 0-11
  int64_t year = -1;   // counted from 1900
  int64_t weekday = 0;  // 0 Sunday
  int64_t daylight = -1;
  int64_t microseconds = 0;
};

// The system clock: whole seconds and the milliseconds as microseconds.
ApproxTime CurrentApproxTime();

// Reads `text` as an exact date, else as a loose one against `now` (the
// clock when not given). 0 when a date was found, -1 otherwise; `result` is
// always written, with `now` when nothing was found. Reentrant.
int ParseApproxDate(std::string_view text, ApproxTime *result);
int ParseApproxDate(std::string_view text, ApproxTime *result, const ApproxTime &now);

// A complete date in the text (year, month, day and time of day, zone or the
// local one). 0 with `result` and `zoneMinutes` written, or -1. `now` (UTC
// seconds) keeps numeric dates from lying more than ten days ahead.
int ParseExactDate(std::string_view text, ApproxTime *result, int *zoneMinutes);
int ParseExactDate(std::string_view text, ApproxTime *result, int *zoneMinutes, int64_t now);

// A relative or partial date; result->seconds holds the current time on
// entry and the date on success (0). -1 leaves result untouched.
int ParseLooseDate(std::string_view text, ApproxTime *result);

// UTC seconds of the fields (years 1970-2099, a day that exists in its month,
// no negative time of day), or -1.
int64_t FieldsToUtcSeconds(const DateFields &fields);

// How far `text` matches `word` ignoring letter case: the word's length for a
// whole-word match, the text word's own length when it is a prefix of the
// word, 0 when the text word goes on with a letter or digit beyond a
// difference.
size_t CountWordMatch(std::string_view text, std::string_view word);
