// VMS lines, for example
//   REPORT.TXT;3  12  5-MAR-2019 08:15 [USER] (RWED,RWED,RE,)
//   PHOTOS.DIR;1  1  1-JAN-2020 00:00 [USER] (RWE,RWE,RE,RE)
#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/day_count.h"
#include "plugins/ftp/listing/line_scanner.h"
#include "plugins/ftp/listing/list_forms.h"

namespace ftplisting {

bool ParseVmsLine(std::string_view line, ListLineRecord *record) {
  // The name is everything before the first ';', so the version never enters it.
  const size_t semi = line.find(';');
  if (semi == std::string_view::npos) return false;
  std::string_view name = line.substr(0, semi);
  // The suffix test is case-sensitive: "photos.dir" stays a file, and a name that is only ".DIR"
  // is kept unstripped.
  if (name.size() > 4 && name.substr(name.size() - 4) == ".DIR") {
    name.remove_suffix(4);
    record->tryFolder = true;
  } else {
    record->tryFile = true;
  }

  // Starting at the ';' makes the first token read the ";version" text.
  LineScanner scan(line, semi);
  std::string_view skipped, dayText, monthText, yearText, hourText;
  if (!scan.Until(" ", &skipped) || !scan.SkipAll(' ')) return false;  // ";version"
  if (!scan.Until(" ", &skipped) || !scan.SkipAll(' ')) return false;  // size, not kept
  // VMS writes the day before the month, as in "5-MAR-2019".
  if (!scan.Until("-", &dayText) || !scan.SkipAll('-')) return false;
  if (!scan.Until("-", &monthText) || !scan.SkipAll('-')) return false;
  if (!scan.Until(" ", &yearText) || !scan.SkipAll(' ')) return false;
  if (!scan.Until(":", &hourText) || !scan.SkipAll(':')) return false;
  // The minute ends at ":" (seconds follow), a blank, or the end of the line.
  const std::string_view minuteText = scan.UntilOrEnd(": ");

  // MonthWord already gives 0 to 11, which is what the calendar check and DayCountSeconds take, so
  // no minus one is needed as in the MS-DOS form.
  const std::optional<int> month = MonthWord(monthText);
  const std::optional<int64_t> day = DecimalField(dayText, 1, 31);
  const std::optional<int64_t> year = DecimalField(yearText, 1, 9999);
  const std::optional<int64_t> hour = DecimalField(hourText, 0, 23);
  const std::optional<int64_t> minute = DecimalField(minuteText, 0, 59);
  if (!month || !day || !year || !hour || !minute) return false;
  // Refuses dates such as "31-APR-2019".
  if (!qfdates::IsCalendarDate(*year, *month, *day)) return false;

  record->name = name;
  record->timeKind = LIST_TIME_MINUTE;
  // Seconds are dropped: 08:15:42 is stored as 08:15.
  record->time = DayCountSeconds(*year, *month, *day) + *hour * 3600 + *minute * 60;
  return true;
}

}  // namespace ftplisting
