#pragma once
// A cursor over one listing line whose every step is bounds-checked: a scan
// that runs off the end reports it instead of reading past the line.
#include <cstddef>
#include <string_view>

namespace ftplisting {

class LineScanner {
 public:
  explicit LineScanner(std::string_view line, size_t pos = 0) : line_(line), pos_(pos) {}

  bool AtEnd() const { return pos_ >= line_.size(); }
  char Peek() const { return AtEnd() ? '\0' : line_[pos_]; }
  size_t Position() const { return pos_; }
  void Advance() {
    if (!AtEnd()) ++pos_;
  }
  // Skips every `c`; true while characters remain.
  bool SkipAll(char c) {
    while (!AtEnd() && line_[pos_] == c) ++pos_;
    return !AtEnd();
  }
  // The text up to the next character found in `stops` (not consumed); false
  // when none comes before the end of the line.
  bool Until(std::string_view stops, std::string_view *out) {
    const size_t at = line_.find_first_of(stops, pos_);
    if (at == std::string_view::npos) return false;
    *out = line_.substr(pos_, at - pos_);
    pos_ = at;
    return true;
  }
  // The text up to the next character in `stops`, or to the end of the line.
  std::string_view UntilOrEnd(std::string_view stops) {
    size_t at = line_.find_first_of(stops, pos_);
    if (at == std::string_view::npos) at = line_.size();
    const std::string_view out = line_.substr(pos_, at - pos_);
    pos_ = at;
    return out;
  }
  std::string_view Rest() const { return AtEnd() ? std::string_view() : line_.substr(pos_); }

 private:
  std::string_view line_;
  size_t pos_;
};

}  // namespace ftplisting
