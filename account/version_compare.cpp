/*
 * Compares version texts part by part after splitting them at dots, and stops at the first
 * difference among the first three parts.
 */
#include "account/version_compare.h"

#include <cctype>
#include <cstdint>
#include <regex>
#include <vector>

#include "common/text.h"

namespace {

// Leading decimal digits, like atoi, but saturating instead of overflowing.
int64_t PartNumber(const std::string &part) {
  size_t i = 0;
  while (i < part.size() && isspace(static_cast<unsigned char>(part[i]))) ++i;
  int64_t value = 0;
  for (; i < part.size() && isdigit(static_cast<unsigned char>(part[i])); ++i) {
    // Once the value reaches 10^12, further digits are ignored, so it stays below 10^13 and cannot
    // overflow; very long parts then compare equal.
    if (value < 1000000000000LL) value = value * 10 + (part[i] - '0');
  }
  return value;
}

}  // namespace

int CompareVersionTexts(const std::string &a, const std::string &b) {
  static const std::regex dot("\\.");
  std::vector<std::string> left = RegexSplit(a, dot);
  std::vector<std::string> right = RegexSplit(b, dot);
  for (size_t i = 0; i < 3; ++i) {
    int64_t l = i < left.size() ? PartNumber(left[i]) : 0;
    int64_t r = i < right.size() ? PartNumber(right[i]) : 0;
    if (l < r) return -1;
    if (l > r) return 1;
  }
  return 0;
}
