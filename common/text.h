#pragma once
// printf into a std::string, splitting a text at a regular expression or at
// separator bytes, and
// the UTF-8 check of names.
#include <regex>
#include <string>
#include <string_view>
#include <vector>

// The formatted text; "" when the format cannot be rendered (for example an
// invalid multibyte sequence).
std::string StringFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The pieces between the matches: a leading match gives an empty first piece,
// adjacent matches an empty piece between them, a trailing match no piece; an
// empty text gives no pieces.
std::vector<std::string> RegexSplit(const std::string &text, const std::regex &pattern);

// The non-empty pieces between any of the `separators` bytes.
std::vector<std::string> SplitNonEmpty(const std::string &text, std::string_view separators);

