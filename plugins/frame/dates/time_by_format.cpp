/*
 * Reads a date and time from text by a strftime-style format into a std::tm, in the manner of
 * strptime. ParseTimeByFormat builds a Reader over the text and the caller's tm, and Run walks the
 * format. Whitespace in the format matches any whitespace; other characters must match exactly;
 * each % conversion, with an optional E or O modifier, goes to Convert. Composite conversions such
 * as %D and %T run Run again on a fixed format from the same position. Only the fields a
 * conversion names are written, and some conversions only use up digits. The result is the number
 * of characters used.
 */
#include "plugins/frame/dates/time_by_format.h"

#include <cstdint>

namespace {

const char *const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char *const kWeekdaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char *const kMonthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Which modifier a conversion accepts.
enum class Modifier { kNone, kE, kO, kAny };

class Reader {
 public:
  Reader(std::string_view text, std::tm *fields) : text_(text), tm_(fields) {}

  // Walks `format` from the current position; false on a mismatch.
  bool Run(std::string_view format) {
    size_t f = 0;
    while (f < format.size()) {
      const char c = format[f];
      // One space in the format skips any run of whitespace in the text, including none.
      if (IsSpace(c)) {
        SkipSpace();
        ++f;
        continue;
      }
      if (c != '%') {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        ++f;
        continue;
      }
      ++f;  // past '%'
      char modifier = 0;
      // Each conversion checks the modifier itself, through Allowed.
      if (f < format.size() && (format[f] == 'E' || format[f] == 'O')) modifier = format[f++];
      // A format that ends in '%' or in a modifier fails.
      if (f >= format.size()) return false;
      if (!Convert(format[f], modifier)) return false;
      ++f;
    }
    return true;
  }

  size_t Position() const { return pos_; }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  static bool Allowed(char modifier, Modifier allowed) {
    switch (allowed) {
      case Modifier::kAny: return true;
      case Modifier::kNone: return modifier == 0;
      case Modifier::kE: return modifier == 0 || modifier == 'E';
      case Modifier::kO: return modifier == 0 || modifier == 'O';
    }
    return false;
  }

  // At least one digit; digits are taken while the value so far times 10 stays
  // within `hi` and the digit count of `hi` is not used up.
  bool Number(int lo, int hi, int *out) {
    // The digit limit comes from hi: 59 allows two digits. For %M, "123" gives 12 and leaves "3".
    // For %m, "13" reads 13, which is over 12, so it fails rather than falling back to 1.
    int maxDigits = 0;
    for (int v = hi; v > 0; v /= 10) ++maxDigits;
    if (maxDigits == 0) maxDigits = 1;
    int value = 0;
    int digits = 0;
    while (pos_ < text_.size() && IsDigit(text_[pos_]) && digits < maxDigits &&
           value * 10 <= hi) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0 || value < lo || value > hi) return false;
    *out = value;
    return true;
  }

  // Case-insensitive match of `name` at the position; consumes it on success.
  bool Word(std::string_view name) {
    // pos_ never passes the text's size, so the subtraction cannot wrap.
    if (text_.size() - pos_ < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (Lower(text_[pos_ + i]) != Lower(name[i])) return false;
    }
    pos_ += name.size();
    return true;
  }

  // Full names first, then abbreviations; the index of the first match.
  bool Name(const char *const *full, const char *const *brief, int count, int *out) {
    for (int i = 0; i < count; ++i) {
      if (Word(full[i])) {
        *out = i;
        return true;
      }
    }
    for (int i = 0; i < count; ++i) {
      if (Word(brief[i])) {
        *out = i;
        return true;
      }
    }
    return false;
  }

  // Uses the same position and tm, so the nested fields and characters count as this reader's.
  bool Nested(std::string_view format) { return Run(format); }

  // Accepts Z, UT, GMT, a signed offset, US zone names and single military letters. It keeps at
  // most the daylight flag, never the offset.
  bool Zone() {
    SkipSpace();
    if (Word("Z") || Word("UT") || Word("GMT")) {
      // "UT" also matches the start of "UTC"; the "C" is left to the format.
      tm_->tm_isdst = 0;
      return true;
    }
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      const size_t rest = text_.size() - pos_ - 1;
      const char *p = text_.data() + pos_ + 1;
      auto digits = [&](size_t from, size_t n) {
        if (rest < from + n) return false;
        for (size_t i = from; i < from + n; ++i)
          if (!IsDigit(p[i])) return false;
        return true;
      };
      size_t used = 0;
      int minutes = 0;
      // With four digits, only the minutes are range-checked; the hours are not.
      if (digits(0, 4)) {
        used = 4;
        minutes = (p[2] - '0') * 10 + (p[3] - '0');
      } else if (digits(0, 2) && rest >= 5 && p[2] == ':' && digits(3, 2)) {
        used = 5;
        minutes = (p[3] - '0') * 10 + (p[4] - '0');
      } else if (digits(0, 2)) {
        used = 2;
      } else {
        return false;
      }
      if (minutes >= 60) return false;
      pos_ += 1 + used;
      tm_->tm_isdst = 0;  // the offset itself is read and not kept
      return true;
    }
    // Standard-time names leave tm_isdst as it was.
    for (const char *name : {"EST", "CST", "MST", "PST"}) {
      if (Word(name)) return true;
    }
    for (const char *name : {"EDT", "CDT", "MDT", "PDT"}) {
      if (Word(name)) {
        tm_->tm_isdst = 1;
        return true;
      }
    }
    if (pos_ < text_.size()) {
      const char c = text_[pos_];
      // Military zones: A-I and K-Y (J is no zone, Z is read above).
      if ((c >= 'A' && c <= 'I') || (c >= 'K' && c <= 'Y')) {
        ++pos_;
        return true;
      }
    }
    return false;
  }

  bool Convert(char conversion, char modifier) {
    int v = 0;
    switch (conversion) {
      case '%':
        if (!Allowed(modifier, Modifier::kNone)) return false;
        if (pos_ >= text_.size() || text_[pos_] != '%') return false;
        ++pos_;
        return true;
      case 'A':
      case 'a':
        if (!Allowed(modifier, Modifier::kNone) || !Name(kWeekdays, kWeekdaysShort, 7, &v))
          return false;
        tm_->tm_wday = v;
        return true;
      case 'B':
      case 'b':
      case 'h':
        if (!Allowed(modifier, Modifier::kNone) || !Name(kMonths, kMonthsShort, 12, &v))
          return false;
        tm_->tm_mon = v;
        return true;
      case 'C':
        if (!Allowed(modifier, Modifier::kE) || !Number(0, 99, &v)) return false;
        // The century and a %y read earlier are combined. For "%y%C" on "1520", 15 is read first,
        // then 20 gives 20 * 100 - 1900 + 15 = 115, which is 2015.
        tm_->tm_year = v * 100 - 1900 + (haveShortYear_ ? shortYear_ : 0);
        haveCentury_ = true;
        return true;
      case 'c':
        return Allowed(modifier, Modifier::kE) && Nested("%x %X");
      case 'D':
        return Allowed(modifier, Modifier::kNone) && Nested("%m/%d/%y");
      case 'd':
      case 'e':
        if (!Allowed(modifier, Modifier::kO) || !Number(1, 31, &v)) return false;
        tm_->tm_mday = v;
        return true;
      case 'F':
        return Allowed(modifier, Modifier::kNone) && Nested("%Y-%m-%d");
      // Uses one character of any kind and the digits after it, and stores nothing.
      case 'G':
        if (pos_ >= text_.size()) return false;
        ++pos_;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        return true;
      case 'g':
        return Number(0, 99, &v);
      case 'H':
      case 'k':
        if (!Allowed(modifier, conversion == 'H' ? Modifier::kO : Modifier::kNone) ||
            !Number(0, 23, &v))
          return false;
        tm_->tm_hour = v;
        return true;
      case 'I':
      case 'l':
        if (!Allowed(modifier, conversion == 'I' ? Modifier::kO : Modifier::kNone) ||
            !Number(1, 12, &v))
          return false;
        // The hour 12 becomes 0, so a following PM makes it 12.
        tm_->tm_hour = v % 12;
        return true;
      case 'j':
        if (!Allowed(modifier, Modifier::kNone) || !Number(1, 366, &v)) return false;
        tm_->tm_yday = v - 1;
        return true;
      case 'M':
        if (!Allowed(modifier, Modifier::kO) || !Number(0, 59, &v)) return false;
        tm_->tm_min = v;
        return true;
      case 'm':
        if (!Allowed(modifier, Modifier::kO) || !Number(1, 12, &v)) return false;
        tm_->tm_mon = v - 1;
        return true;
      case 'n':
      case 't':
        if (!Allowed(modifier, Modifier::kNone)) return false;
        SkipSpace();
        return true;
      case 'p': {
        if (!Allowed(modifier, Modifier::kNone)) return false;
        bool pm = false;
        if (Word("PM")) {
          pm = true;
        } else if (!Word("AM")) {
          return false;
        }
        // An hour above 11, as read by %H, cannot take AM or PM.
        if (tm_->tm_hour > 11) return false;
        if (pm) tm_->tm_hour += 12;
        return true;
      }
      case 'R':
        return Allowed(modifier, Modifier::kNone) && Nested("%H:%M");
      case 'r':
        return Allowed(modifier, Modifier::kNone) && Nested("%I:%M:%S %p");
      case 'S':
        // Up to 61, so that leap seconds are read.
        if (!Allowed(modifier, Modifier::kO) || !Number(0, 61, &v)) return false;
        tm_->tm_sec = v;
        return true;
      case 'T':
        return Allowed(modifier, Modifier::kNone) && Nested("%H:%M:%S");
      case 'U':
      case 'W':
        return Allowed(modifier, Modifier::kO) && Number(0, 53, &v);
      case 'u':
        if (!Allowed(modifier, Modifier::kO) || !Number(1, 7, &v)) return false;
        // Day 7 (Sunday) becomes tm_wday 0.
        tm_->tm_wday = v % 7;
        return true;
      case 'V':
        return Number(0, 53, &v);
      case 'w':
        if (!Allowed(modifier, Modifier::kO) || !Number(0, 6, &v)) return false;
        tm_->tm_wday = v;
        return true;
      case 'X':
        return Allowed(modifier, Modifier::kE) && Nested("%H:%M:%S");
      case 'x':
        return Allowed(modifier, Modifier::kE) && Nested("%m/%d/%y");
      case 'Y':
        if (!Allowed(modifier, Modifier::kE) || !Number(0, 9999, &v)) return false;
        tm_->tm_year = v - 1900;
        return true;
      case 'y':
        if (!Number(0, 99, &v)) return false;
        // After %C, the century already in tm_year is kept: with century 20, tm_year 100 plus 15
        // gives 115. Without a century, 0-68 are years 2000-2068 and 69-99 are 1969-1999.
        if (haveCentury_) {
          tm_->tm_year = (tm_->tm_year / 100) * 100 + v;
        } else {
          tm_->tm_year = v <= 68 ? v + 100 : v;
        }
        haveShortYear_ = true;
        shortYear_ = v;
        return true;
      case 'Z':
        // Only GMT is read. Any other name is left in the text, and the conversion still succeeds.
        if (Word("GMT")) tm_->tm_isdst = 0;
        return true;
      case 'z':
        return Zone();
      default:
        return false;
    }
  }

  std::string_view text_;
  std::tm *tm_;
  size_t pos_ = 0;
  // The split year: %C and %y may come in either order.
  bool haveCentury_ = false;
  bool haveShortYear_ = false;
  int shortYear_ = 0;
};

}  // namespace

// Returns the number of characters used, or nothing on a mismatch, a null tm or an exception.
std::optional<size_t> ParseTimeByFormat(std::string_view text, std::string_view format,
                                        std::tm *fields) {
  if (fields == nullptr) return std::nullopt;
  try {
    Reader reader(text, fields);
    if (!reader.Run(format)) return std::nullopt;
    // Text after the matched part is allowed and left unread.
    return reader.Position();
  } catch (...) {
    return std::nullopt;
  }
}
