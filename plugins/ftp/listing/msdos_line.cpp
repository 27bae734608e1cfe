// MS-DOS lines, in 12-hour or 24-hour form, for example
//   03-05-19  08:15AM       <DIR>          photos
//   11-30-98  12:05PM               1234 notes.txt
//   03-05-2019  14:30                1234 notes.txt
#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/day_count.h"
#include "plugins/ftp/listing/line_scanner.h"
#include "plugins/ftp/listing/list_forms.h"

namespace ftplisting {

namespace {
// Accepts AM or PM in any case.
bool IsHalfDayWord(std::string_view w) {
  return w.size() == 2 && (w[0] == 'A' || w[0] == 'P' || w[0] == 'a' || w[0] == 'p') &&
         (w[1] == 'M' || w[1] == 'm');
}
}  // namespace

bool ParseMsDosLine(std::string_view line, ListLineRecord *record) {
  LineScanner scan(line);
  std::string_view monthText, dayText, yearText, hourText;
  // Until leaves its stop character in place and SkipAll consumes a run of it; either fails when
  // the line ends early.
  if (!scan.Until("-", &monthText) || !scan.SkipAll('-')) return false;
  if (!scan.Until("-", &dayText) || !scan.SkipAll('-')) return false;
  if (!scan.Until(" ", &yearText) || !scan.SkipAll(' ')) return false;
  if (!scan.Until(":", &hourText) || !scan.SkipAll(':')) return false;
  // The minute ends at "AM"/"PM" or, in the 24-hour form, at a blank.
  std::string_view minuteText;
  // "08:15AM" stops at 'A' and "14:30  1234" at the blank.
  if (!scan.Until("APap ", &minuteText)) return false;
  char half = 0;
  if (scan.Peek() == ' ') {
    // "08:15 PM": the half-day word may stand as a token of its own.
    LineScanner ahead = scan;
    ahead.SkipAll(' ');
    const std::string_view word = ahead.UntilOrEnd(" ");
    if (IsHalfDayWord(word)) {
      // Clearing bit 0x20 turns 'a' or 'p' into 'A' or 'P'.
      half = static_cast<char>(word[0] & ~0x20);
      scan = ahead;
    }
  } else {
    half = static_cast<char>(scan.Peek() & ~0x20);
    scan.Advance();
    // A lone 'A' or 'P' without its 'M' is accepted too.
    if (scan.Peek() == 'M' || scan.Peek() == 'm') scan.Advance();
  }

  const std::optional<int64_t> month = DecimalField(monthText, 1, 12);
  const std::optional<int64_t> day = DecimalField(dayText, 1, 31);
  std::optional<int64_t> year = DecimalField(yearText, 0, 9999);
  std::optional<int64_t> hour = DecimalField(hourText, half ? 1 : 0, half ? 12 : 23);
  const std::optional<int64_t> minute = DecimalField(minuteText, 0, 59);
  if (!month || !day || !year || !hour || !minute) return false;
  // Two-digit years: "19" gives 2019, and "98" gives 1998 through the next line, so 50 to 99 map
  // to 1950 to 1999.
  if (*year < 50) *year += 2000;
  if (*year < 1000) *year += 1900;
  if (half) {
    // 12AM becomes 0, 12PM stays 12, and 08PM becomes 20.
    if (*hour == 12) *hour = 0;
    if (half == 'P') *hour += 12;
  }
  const int month0 = static_cast<int>(*month - 1);
  if (!qfdates::IsCalendarDate(*year, month0, *day)) return false;

  if (!scan.SkipAll(' ')) return false;
  // Any token starting with '<' counts as the folder marker, not only "<DIR>".
  if (scan.Peek() == '<') {
    std::string_view marker;
    if (!scan.Until(" ", &marker)) return false;
    record->tryFolder = true;
  } else {
    std::string_view sizeText;
    if (!scan.Until(" ", &sizeText)) return false;
    const std::optional<int64_t> size = DecimalField(sizeText);
    if (!size) return false;
    record->sizeKind = 1;
    record->size = *size;
    record->tryFile = true;
  }
  if (!scan.SkipAll(' ')) return false;  // a name is required
  record->name = scan.Rest();
  record->timeKind = LIST_TIME_MINUTE;
  // The listed wall-clock time is counted as UTC.
  record->time = DayCountSeconds(*year, month0, *day) + *hour * 3600 + *minute * 60;
  return true;
}

}  // namespace ftplisting
