#pragma once
// Pieces shared by the exact and the loose date readers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plugins/frame/dates/approx_date.h"

namespace qfdates {

bool IsAsciiLetter(char c);
bool IsAsciiDigit(char c);

// A run of decimal digits; the value saturates at 10^18.
struct NumberToken {
  uint64_t value = 0;
  size_t digits = 0;
  size_t end = 0;  // position after the last digit
};
NumberToken ReadNumber(std::string_view text, size_t pos);

// Name tables.
extern const char *const kMonthNames[12];
extern const char *const kWeekdayNames[7];
extern const char *const kNumberWords[11];
struct ZoneRow {
  const char *name;
  int hours;
  int daylight;
};
extern const ZoneRow kZoneRows[44];
constexpr size_t kZoneRowCount = 44;
extern const int kDaysBeforeMonth[12];

// A number group "A-B-C", "A.B.C", "A/B/C" (a date) or "A:B[:C[.f]]" (a
// time) starting at `pos` (A's first digit). Sets the fields it reads and
// answers the characters consumed, 0 when the group was refused. `now` is
// UTC seconds.
size_t ParseNumberGroup(std::string_view text, size_t pos, DateFields *fields, int64_t now);

// Local time zone conversions (the C library's, reentrant forms).
bool LocalFieldsFromSeconds(int64_t seconds, DateFields *fields);
// The seconds of local fields; the daylight flag as given (-1 lets the zone
// decide). No value when the fields do not fit or the conversion fails. When
// `normalised` is given it receives the fields as the conversion settled them.
std::optional<int64_t> SecondsFromLocalFields(const DateFields &fields,
                                              DateFields *normalised = nullptr);

}  // namespace qfdates
