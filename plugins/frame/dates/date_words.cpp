// Word matching, number reading and the name tables of the date readers.
#include "plugins/frame/dates/date_internal.h"

namespace qfdates {

// ASCII ranges only, so the result does not depend on the C locale.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

NumberToken ReadNumber(std::string_view text, size_t pos) {
  constexpr uint64_t kCeiling = 1000000000000000000ULL;
  NumberToken n;
  size_t i = pos;
  while (i < text.size() && IsAsciiDigit(text[i])) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Once the value reaches 10^17 the next digit pins it at 10^18, so the multiplication never
    // overflows 64 bits.
    n.value = n.value >= kCeiling / 10 ? kCeiling : n.value * 10 + digit;
    ++i;
  }
  // Saturated digits are still counted, so `end` passes the whole run.
  n.digits = i - pos;
  n.end = i;
  return n;
}

const char *const kMonthNames[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};
// The plural forms let CountWordMatch accept "Sun", "Sunday" and "Sundays" alike, because a text
// word that is a prefix of the name matches over its own length.
const char *const kWeekdayNames[7] = {"Sundays",   "Mondays", "Tuesdays", "Wednesdays",
                                      "Thursdays", "Fridays", "Saturdays"};
const char *const kNumberWords[11] = {"zero", "one", "two",   "three", "four", "five",
                                      "six",  "seven", "eight", "nine",  "ten"};

// Hour offsets and daylight flags as peers' texts are read by them; AST is
// -3 here, and the offset used is (hours + flag) * 60 minutes.
const ZoneRow kZoneRows[44] = {
    {"IDLW", -12, 0}, {"NT", -11, 0},  {"CAT", -10, 0}, {"HST", -10, 0},  {"HDT", -10, 1},
    {"YST", -9, 0},   {"YDT", -9, 1},  {"PST", -8, 0},  {"PDT", -8, 1},   {"MST", -7, 0},
    {"MDT", -7, 1},   {"CST", -6, 0},  {"CDT", -6, 1},  {"EST", -5, 0},   {"EDT", -5, 1},
    {"AST", -3, 0},   {"ADT", -3, 1},  {"WAT", -1, 0},  {"GMT", 0, 0},    {"UTC", 0, 0},
    {"Z", 0, 0},      {"WET", 0, 0},   {"BST", 0, 1},   {"CET", 1, 0},    {"MET", 1, 0},
    {"MEWT", 1, 0},   {"MEST", 1, 1},  {"CEST", 1, 1},  {"MESZ", 1, 1},   {"FWT", 1, 0},
    {"FST", 1, 1},    {"EET", 2, 0},   {"EEST", 2, 1},  {"WAST", 7, 0},   {"WADT", 7, 1},
    {"CCT", 8, 0},    {"JST", 9, 0},   {"EAST", 10, 0}, {"EADT", 10, 1},  {"GST", 10, 0},
    {"NZT", 12, 0},   {"NZST", 12, 0}, {"NZDT", 12, 1}, {"IDLE", 12, 0},
};

// Days of a non-leap year before each month: March (2) gets 31 + 28 = 59.
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace qfdates

size_t CountWordMatch(std::string_view text, std::string_view word) {
  using qfdates::IsAsciiDigit;
  using qfdates::IsAsciiLetter;
  for (size_t i = 0;; ++i) {
    if (i == text.size()) return i;
    const char t = text[i];
    if (i < word.size()) {
      const char w = word[i];
      // Clearing bit 0x20 folds ASCII case, and only between two letters, so that a pair such as
      // '@' and '`' is not taken as equal.
      const bool same = IsAsciiLetter(t) && IsAsciiLetter(w) ? (t & ~0x20) == (w & ~0x20) : t == w;
      if (same) continue;
    }
    // "Jan 5" against "January" stops at the space and gives 3; "Jul" against "June" differs at a
    // letter and gives 0, as does "Junebug", which runs on past the word.
    return IsAsciiLetter(t) || IsAsciiDigit(t) ? 0 : i;
  }
}
