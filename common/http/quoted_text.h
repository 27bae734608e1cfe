#pragma once
// A raw (still escaped) text read for its escapes and quoted strings, in one
// pass: whether an odd run of backslashes stands before a position is known
// at once, so no question about a position looks back over the text.
#include <string>
#include <vector>

// Where a quoted string ends.
struct StringEnd {
  size_t at;     // where its closing quote starts, or where it is cut off
  size_t quote;  // the closing quote's length: 1, 2 ('\"'), 0 when cut off
};

class QuotedText {
 public:
  // Keeps a reference: `text` must outlive this object and stay unchanged.
  explicit QuotedText(const std::string &text);

  const std::string &Text() const { return text_; }
  size_t size() const { return text_.size(); }
  char operator[](size_t at) const { return text_[at]; }

  // True when an odd run of backslashes stands just before `at` (<= size()).
  bool IsEscaped(size_t at) const { return oddRun_[at]; }
  // An escaped character of a JSON string ("\n"), one of `which`, starts at `at`.
  bool IsEscapeAt(size_t at, const char *which) const;
  // '\"' starts at `at`: a quote written inside a JSON string.
  bool IsNestedQuoteAt(size_t at) const { return IsEscapeAt(at, "\""); }
  // An escaped line break ("\r" or "\n" written in a JSON string) ends at `end`.
  bool EscapedLineBreakBefore(size_t end) const { return end >= 2 && IsEscapeAt(end - 2, "rn"); }

  // A position where a scan stops, cutting the string off there.
  using StopAt = bool (*)(const QuotedText &text, size_t at);

  // The end of a quoted string whose content starts at `from`, just after
  // its opening quote: `quote` ('"' or '\''), or '\"' when `nested` (JSON
  // quoted inside a JSON string). A backslash escapes the next character,
  // so "\\" is one escaped backslash and the quote after it closes the
  // string. Nested, every escape is written escaped once more: '\"' closes
  // the string, '\\\"' is a quote of its content, '\\\\' a backslash of it,
  // and a bare '"' ends the enclosing string and so this one (cut off
  // there). Without a closing quote the string runs to the text's end, or
  // is cut off at the first position where `stop` (when given) holds.
  // Reads only up to where it ends.
  StringEnd EndOfString(size_t from, char quote, bool nested, StopAt stop = nullptr) const;

 private:
  const std::string &text_;
  std::vector<bool> oddRun_;  // size() + 1 entries
};
