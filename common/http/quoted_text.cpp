#include "common/http/quoted_text.h"

#include <cstring>

QuotedText::QuotedText(const std::string &text) : text_(text), oddRun_(text.size() + 1, false) {
  for (size_t at = 0; at < text.size(); ++at) oddRun_[at + 1] = text[at] == '\\' && !oddRun_[at];
}

bool QuotedText::IsEscapeAt(size_t at, const char *which) const {
  return at + 1 < text_.size() && text_[at] == '\\' && text_[at + 1] != '\0' &&
         std::strchr(which, text_[at + 1]) && !IsEscaped(at);
}

StringEnd QuotedText::EndOfString(size_t from, char quote, bool nested, StopAt stop) const {
  size_t slashes = 0;  // the run of backslashes just before `at`
  for (size_t at = from; at < text_.size(); ++at) {
    if (stop && stop(*this, at)) return {at, 0};
    if (text_[at] == '\\') {
      ++slashes;
      continue;
    }
    if (!nested && text_[at] == quote && slashes % 2 == 0) return {at, 1};
    if (nested && text_[at] == '"') {
      if (slashes % 4 == 1) return {at - 1, 2};
      if (slashes % 2 == 0) return {at, 0};
    }
    slashes = 0;
  }
  return {text_.size(), 0};
}
