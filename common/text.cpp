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

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned min;
    unsigned code;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}
