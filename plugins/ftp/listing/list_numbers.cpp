/*
 * Checked decimal fields and month words for the listing forms; none accept signs, blanks or
 * partial text.
 */
#include "plugins/ftp/listing/list_forms.h"

#include <cstdint>

namespace ftplisting {

std::optional<int64_t> DecimalField(std::string_view field) {
  if (field.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The whole signed 64-bit range; only a value past it is refused.
    if (value > (INT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int64_t> DecimalField(std::string_view field, int64_t lo, int64_t hi) {
  const std::optional<int64_t> value = DecimalField(field);
  if (!value || *value < lo || *value > hi) return std::nullopt;
  return value;
}

std::optional<int> MonthWord(std::string_view word) {
  static const char kMonths[12][4] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
  if (word.size() != 3) return std::nullopt;
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (int i = 0; i < 3 && same; ++i) {
      const char lower = kMonths[m][i];
      // Each letter matches its lower or upper form, so "Jan", "JAN" and "jAn" give 0.
      same = word[i] == lower || word[i] == lower - 'a' + 'A';
    }
    if (same) return m;
  }
  return std::nullopt;
}

}  // namespace ftplisting
