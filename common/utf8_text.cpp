/*
 * Checks UTF-8 through one decoder, SequenceLength, which both the validity check and the escaper
 * step through. WholeCharactersIn looks only at continuation bits.
 */
#include "common/utf8_text.h"

#include <cstddef>

namespace {

// The length of the well-formed sequence starting at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  size_t extra;
  unsigned min;
  unsigned code;
  // The lead byte gives the number of continuation bytes, the smallest code allowed, and its
  // payload bits. For C3 A9: extra 1, code (3<<6)|0x29 = 0xE9, which is at least 0x80, so length
  // 2.
  if ((c & 0xE0) == 0xC0) {
    extra = 1, min = 0x80, code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, min = 0x800, code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, min = 0x10000, code = c & 0x07;
  } else {
    // Continuation bytes and F8..FF cannot start a sequence.
    return 0;
  }
  // The last continuation byte must lie inside the text.
  if (i + extra >= text.size()) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    code = (code << 6) | (cc & 0x3F);
  }
  // Refuses overlongs such as C0 80, code points past U+10FFFF, and UTF-16 surrogates.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return extra + 1;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string EscapeInvalidUtf8(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // Escapes only this byte and retries at the next, so one bad lead byte does not hide valid
    // text after it.
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

size_t WholeCharactersIn(std::string_view text, size_t max) {
  // A max at or past the end keeps the whole text.
  if (max >= text.size()) return text.size();
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}
