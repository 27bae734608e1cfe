// The loose date reader: relative and partial dates in the local zone.
#include <limits>

#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/date_internal.h"

using namespace qfdates;

namespace {

struct UnitRow {
  const char *name;
  int64_t seconds;
};
const UnitRow kUnits[] = {
    {"seconds", 1}, {"minutes", 60}, {"hours", 3600}, {"days", 86400}, {"weeks", 604800}};

class LooseReader {
 public:
  LooseReader(int64_t nowSeconds, const DateFields &now)
      : nowSeconds_(nowSeconds), now_(now), f_(now) {
    f_.day = -1;
    f_.month = -1;
    f_.year = -1;
  }

  // 0 with the seconds of the date read, -1 when the text held none.
  int Run(std::string_view text, int64_t *seconds) {
    size_t pos = 0;
    while (pos < text.size() && ok_) {
      const char c = text[pos];
      if (IsAsciiDigit(c)) {
        ResolvePending();
        const NumberToken num = ReadNumber(text, pos);
        touched_ = true;
        if (num.end + 1 < text.size()) {
          const char sep = text[num.end];
          if ((sep == '-' || sep == '.' || sep == '/' || sep == ':') &&
              IsAsciiDigit(text[num.end + 1])) {
            const size_t used = ParseNumberGroup(text, pos, &f_, nowSeconds_);
            if (used == 0) {
              // "25:00", "2015-02-30": a group that is no time or date makes
              // the text no date, rather than loose numbers on other days.
              ok_ = false;
              break;
            }
            pos += used;
            textDate_ = textDate_ || sep != ':';
            continue;
          }
        }
        // "007" and the like are no day, month or year.
        if (!(c == '0' && num.digits > 2)) pending_ = num.value;
        pos = num.end;
      } else if (IsAsciiLetter(c)) {
        Word(text.substr(pos));
        while (pos < text.size() && IsAsciiLetter(text[pos])) ++pos;
      } else {
        ++pos;
      }
    }
    if (!ok_) return -1;
    ResolvePending();
    if (!touched_) return -1;
    // A month or year without its day names no single day: refused rather
    // than moved onto today's day of the month.
    if (f_.day == -1 && (f_.month != -1 || f_.year != -1)) return -1;
    FillFromNow();
    // A day the text named must exist in its month ("Feb 30" is no date).
    if (textDate_ && !IsCalendarDate(f_.year + 1900, static_cast<int>(f_.month), f_.day))
      return -1;
    return Convert(seconds) ? 0 : -1;
  }

 private:
  void ResolvePending() {
    const uint64_t p = pending_;
    pending_ = 0;
    if (p == 0) return;
    if (f_.day == -1 && p < 32) {
      f_.day = static_cast<int64_t>(p);
      textDate_ = true;
    } else if (f_.month == -1 && p < 13) {
      f_.month = static_cast<int64_t>(p) - 1;
      textDate_ = true;
    } else if (f_.year == -1) {
      if (p >= 1970 && p <= 2099) {
        f_.year = static_cast<int64_t>(p) - 1900;
      } else if (p >= 70 && p <= 99) {
        f_.year = static_cast<int64_t>(p);
      } else if (p < 70) {
        f_.year = static_cast<int64_t>(p) + 100;  // 2000-2069
      }
    }
  }

  void FillFromNow() {
    if (f_.day == -1) f_.day = now_.day;
    if (f_.month == -1) f_.month = now_.month;
    if (f_.year == -1) f_.year = now_.year - (f_.month > now_.month ? 1 : 0);
  }

  // Fields that a conversion settled replace the working ones (the
  // microseconds the text gave stay).
  void Adopt(DateFields settled) {
    settled.microseconds = f_.microseconds;
    f_ = settled;
    textDate_ = false;
  }

  void Normalise() {
    FillFromNow();
    DateFields settled = f_;
    if (!SecondsFromLocalFields(f_, &settled)) {
      ok_ = false;
      return;
    }
    Adopt(settled);
  }

  void StepBack(uint64_t count, int64_t unit) {
    FillFromNow();
    const std::optional<int64_t> t = SecondsFromLocalFields(f_);
    int64_t span = 0;
    int64_t back = 0;
    if (!t || count > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
        __builtin_mul_overflow(static_cast<int64_t>(count), unit, &span) ||
        __builtin_sub_overflow(*t, span, &back)) {
      ok_ = false;
      return;
    }
    DateFields local = f_;
    if (!LocalFieldsFromSeconds(back, &local)) {
      ok_ = false;
      return;
    }
    Adopt(local);
  }

  // The local-time conversion of the fields. The daylight flag is the one
  // the fields carry (now's, or the last conversion's); when that flag does
  // not suit the date (a winter date read in summer), the zone decides.
  bool Convert(int64_t *seconds) {
    const std::optional<int64_t> t = SecondsFromLocalFields(f_);
    if (!t) return false;
    DateFields back;
    if (f_.daylight >= 0 && LocalFieldsFromSeconds(*t, &back) && back.daylight != f_.daylight) {
      DateFields any = f_;
      any.daylight = -1;
      const std::optional<int64_t> u = SecondsFromLocalFields(any);
      if (!u) return false;
      *seconds = *u;
      return true;
    }
    *seconds = *t;
    return true;
  }

  void SetTime(int64_t hour) {
    f_.hour = hour;
    f_.minute = 0;
    f_.second = 0;
  }

  void Word(std::string_view w) {
    for (int i = 0; i < 12; ++i) {
      if (CountWordMatch(w, kMonthNames[i]) > 2) {
        f_.month = i;
        textDate_ = true;
        touched_ = true;
        return;
      }
    }
    auto whole = [&](const char *word) {
      return CountWordMatch(w, word) == std::string_view(word).size();
    };
    if (whole("yesterday")) {
      StepBack(1, 86400);
    } else if (whole("noon")) {
      if (f_.hour < 12) StepBack(1, 86400);
      SetTime(12);
    } else if (whole("midnight")) {
      SetTime(0);
    } else if (whole("tea")) {
      if (f_.hour < 17) StepBack(1, 86400);
      SetTime(17);
    } else if (whole("PM") || whole("AM")) {
      const int64_t half = whole("PM") ? 12 : 0;
      if (pending_ != 0) {
        SetTime(static_cast<int64_t>(pending_ % 12) + half);
        pending_ = 0;
      } else {
        f_.hour = f_.hour % 12 + half;
      }
    } else if (whole("never")) {
      DateFields epoch = f_;
      if (!LocalFieldsFromSeconds(0, &epoch)) {
        ok_ = false;
        return;
      }
      Adopt(epoch);
    } else if (whole("now")) {
      Normalise();
    } else if (pending_ == 0) {
      for (int i = 1; i <= 10; ++i) {
        if (whole(kNumberWords[i])) {
          pending_ = static_cast<uint64_t>(i);
          touched_ = true;
          return;
        }
      }
      if (whole("last")) {
        pending_ = 1;
        touched_ = true;
      }
      return;
    } else {
      PendingWord(w);
      return;
    }
    touched_ = true;
  }

  // A word after a count: "3 days", "two weeks", "last friday", "2 months".
  void PendingWord(std::string_view w) {
    const uint64_t p = pending_;
    for (const UnitRow &unit : kUnits) {
      if (CountWordMatch(w, unit.name) + 1 >= std::string_view(unit.name).size()) {
        pending_ = 0;
        StepBack(p, unit.seconds);
        touched_ = true;
        return;
      }
    }
    for (int i = 0; i < 7; ++i) {
      if (CountWordMatch(w, kWeekdayNames[i]) > 2) {
        pending_ = 0;
        const int64_t t = now_.weekday;
        const int64_t weeks = static_cast<int64_t>(p > 1000000 ? 1000000 : p);
        const int64_t days = t > i ? (t - i) + 7 * (weeks - 1) : (t - i) + 7 * weeks;
        StepBack(static_cast<uint64_t>(days), 86400);
        touched_ = true;
        return;
      }
    }
    const uint64_t capped = p > 1000000000 ? 1000000000 : p;
    if (CountWordMatch(w, "months") >= 5) {
      pending_ = 0;
      Normalise();
      f_.month -= static_cast<int64_t>(capped);
      if (f_.month < 0) {
        const int64_t k = (-f_.month - 1) / 12 + 1;
        f_.year -= k;
        f_.month += 12 * k;
      }
      touched_ = true;
      return;
    }
    if (CountWordMatch(w, "years") >= 4) {
      pending_ = 0;
      Normalise();
      f_.year -= static_cast<int64_t>(capped);
      touched_ = true;
    }
  }

  const int64_t nowSeconds_;
  const DateFields now_;
  DateFields f_;
  uint64_t pending_ = 0;
  bool touched_ = false;
  bool ok_ = true;  // false once a step left the representable times
  bool textDate_ = false;  // the day or month came from the text, not a conversion
};

}  // namespace

int ParseLooseDate(std::string_view text, ApproxTime *result) {
  if (result == nullptr) return -1;
  try {
    DateFields now;
    if (!LocalFieldsFromSeconds(result->seconds, &now)) return -1;
    LooseReader reader(result->seconds, now);
    int64_t seconds = 0;
    if (reader.Run(text, &seconds) != 0) return -1;
    result->seconds = seconds;
    return 0;
  } catch (...) {
    return -1;
  }
}
