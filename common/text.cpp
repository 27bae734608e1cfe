#include "common/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::string StringFormat(const char *format, ...) {
  if (!format) return std::string();
  size_t size = 2 * strlen(format);
  if (size == 0) size = 1;
  // A bounded number of tries: a format that cannot be rendered (vsnprintf
  // failing outright) must not grow the buffer for ever.
  for (int attempt = 0; attempt < 6; ++attempt) {
    std::string buffer(size, '\0');
    va_list args;
    va_start(args, format);
    int need = vsnprintf(&buffer[0], size, format, args);
    va_end(args);
    if (need >= 0 && static_cast<size_t>(need) < size) {
      buffer.resize(static_cast<size_t>(need));
      return buffer;
    }
    size = need >= 0 ? static_cast<size_t>(need) + 1 : size * 2;
  }
  return std::string();
}

std::vector<std::string> RegexSplit(const std::string &text, const std::regex &pattern) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;  // the token iterator would give one empty piece
  std::sregex_token_iterator it(text.begin(), text.end(), pattern, -1), end;
  for (; it != end; ++it) pieces.push_back(it->str());
  return pieces;
}

std::vector<std::string> SplitNonEmpty(const std::string &text, std::string_view separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

