/*
 * Parses a Content-Range value by hand with a position cursor. It skips blanks, matches the
 * "bytes" unit, reads first "-" last, then a total or "*", and rejects trailing text or bounds
 * that disagree. Numbers are capped at int64's largest so that the total fits its signed field.
 */
#include "plugins/frame/content_range.h"

#include <strings.h>

#include <limits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Decimal digits at `pos` as a number no larger than int64's largest;
// false when there are none or too many.
bool ReadNumber(const std::string &text, size_t *pos, uint64_t *out) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  const size_t start = *pos;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[*pos] - '0');
    // Checks before multiplying, so a value that would pass kMax fails instead of wrapping.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
    ++*pos;
  }
  *out = value;
  // A run with no digits fails, even though *out is then written as 0.
  return *pos > start;
}

void SkipBlanks(const std::string &text, size_t *pos) {
  while (*pos < text.size() && IsBlank(text[*pos])) ++*pos;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(const std::string &value) {
  size_t pos = 0;
  SkipBlanks(value, &pos);
  constexpr char kUnit[] = "bytes";
  constexpr size_t kUnitLength = sizeof kUnit - 1;
  // The size test keeps value[pos + 5] in bounds and requires a blank after "bytes", so "bytesX"
  // and a bare "bytes" both fail.
  if (value.size() - pos <= kUnitLength || strncasecmp(value.c_str() + pos, kUnit, kUnitLength) != 0 ||
      !IsBlank(value[pos + kUnitLength]))
    return std::nullopt;
  pos += kUnitLength;
  SkipBlanks(value, &pos);
  ContentRange range;
  if (!ReadNumber(value, &pos, &range.first)) return std::nullopt;
  // Short-circuiting means pos advances only when a character is there; a missing "-" fails
  // without reading past the end.
  if (pos >= value.size() || value[pos++] != '-') return std::nullopt;
  if (!ReadNumber(value, &pos, &range.last)) return std::nullopt;
  if (pos >= value.size() || value[pos++] != '/') return std::nullopt;
  if (pos < value.size() && value[pos] == '*') {
    ++pos;
  } else {
    uint64_t total = 0;
    if (!ReadNumber(value, &pos, &total)) return std::nullopt;
    // ReadNumber's cap keeps this cast non-negative, so -1 stays the only marker for "*".
    range.total = static_cast<int64_t>(total);
  }
  SkipBlanks(value, &pos);
  if (pos != value.size() || range.first > range.last) return std::nullopt;
  // "bytes 0-99/100" passes with last 99 < total 100, while "bytes 0-100/100" fails.
  if (range.total >= 0 && range.last >= static_cast<uint64_t>(range.total)) return std::nullopt;
  return range;
}
