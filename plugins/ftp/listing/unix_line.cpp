// UNIX "ls -l" lines, for example
//   -rw-r--r--  1 alice staff 1234 Mar  5 09:07 notes.txt
//   drwxr-x---  3 alice staff 4096 Nov 30  2019 photos
//   -rw-r--r--  1 alice 1234 Mar  5 09:07 notes.txt        (no group column)
//   lrwxrwxrwx  1 alice staff   11 Feb 14 18:00 latest -> photos/2020
#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/day_count.h"
#include "plugins/ftp/listing/list_forms.h"

namespace ftplisting {

namespace {

struct UnixWalk {
  int state = 1;
  std::string_view size;
  int month = 0;
  int64_t day = 0;
};

// The date-and-time column: "h:mm" or "hh:mm" (year guessed), or a year.
bool ReadTimeColumn(std::string_view token, const UnixWalk &walk, int64_t now,
                    ListLineRecord *record) {
  const size_t colon = token.find(':');
  if ((token.size() == 4 && colon == 1) || (token.size() == 5 && colon == 2)) {
    const std::optional<int64_t> hour = DecimalField(token.substr(0, colon), 0, 23);
    const std::optional<int64_t> minute = DecimalField(token.substr(colon + 1, 2), 0, 59);
    if (!hour || !minute) return false;
    const std::optional<int64_t> midnight =
        GuessYearSeconds(walk.month, static_cast<int>(walk.day), now);
    if (!midnight) return false;
    record->timeKind = LIST_TIME_MINUTE;
    record->time = *midnight + *hour * 3600 + *minute * 60;
    return true;
  }
  if (token.size() < 4) return false;
  const std::optional<int64_t> year = DecimalField(token, 1, 9999);
  if (!year || !qfdates::IsCalendarDate(*year, walk.month, walk.day)) return false;
  record->timeKind = LIST_TIME_DATE_ONLY;
  record->time = DayCountSeconds(*year, walk.month, walk.day);
  return true;
}

// One token of the walk; false when the line cannot be this form.
bool Step(std::string_view token, UnixWalk *walk, int64_t now, ListLineRecord *record) {
  switch (walk->state) {
    case 1:  // permissions
      walk->state = 2;
      return true;
    case 2:  // link count; "folder" in its place on some servers
      walk->state = token.size() == 6 && token[0] == 'f' ? 4 : 3;
      return true;
    case 3:  // owner
      walk->state = 4;
      return true;
    case 4:
      walk->size = token;
      walk->state = 5;
      return true;
    case 5:
      if (const std::optional<int> month = MonthWord(token)) {
        walk->month = *month;
        walk->state = 6;
      } else {
        walk->size = token;  // the token before was the group
      }
      return true;
    case 6: {
      const std::optional<int64_t> day = DecimalField(token, 1, 31);
      if (!day) return false;
      walk->day = *day;
      walk->state = 7;
      return true;
    }
    case 7:
      if (!ReadTimeColumn(token, *walk, now, record)) return false;
      walk->state = 8;
      return true;
    default:
      return true;
  }
}

constexpr std::string_view kArrow = " -> ";

// Where a link's name ends in `text` ("name -> target"). Either may hold
// " -> " itself; a link's listed size is its target's length in bytes,
// which tells the one arrow that parts them. Where none fits (a server that
// lists another size), the first.
size_t LinkArrow(std::string_view text, int64_t size) {
  if (size >= 0 && static_cast<uint64_t>(size) + kArrow.size() < text.size()) {
    const size_t fitting = text.size() - kArrow.size() - static_cast<size_t>(size);
    if (text.substr(fitting, kArrow.size()) == kArrow) return fitting;
  }
  return text.find(kArrow);
}

}  // namespace

bool ParseUnixLine(std::string_view line, ListLineRecord *record, int64_t now) {
  record->tryFolder = line[0] == 'd' || line[0] == 'l';
  record->tryFile = line[0] == '-' || line[0] == 'l';

  UnixWalk walk;
  size_t tokenStart = 0;
  for (size_t j = 1; j < line.size() && walk.state < 8; ++j) {
    if (line[j] != ' ' || line[j - 1] == ' ') continue;
    const std::string_view token = line.substr(tokenStart, j - tokenStart);
    if (!Step(token, &walk, now, record)) return false;
    if (walk.state == 8) {
      record->name = line.substr(j + 1);
      break;
    }
    tokenStart = j;
    while (tokenStart < line.size() && line[tokenStart] == ' ') ++tokenStart;
  }
  if (walk.state != 8) return false;

  const std::optional<int64_t> size = DecimalField(walk.size);
  if (!size) return false;
  record->sizeKind = 1;
  record->size = *size;

  if (line[0] == 'l') {
    // What follows the name's " -> " is where the link leads, kept apart.
    const size_t arrow = LinkArrow(record->name, record->size);
    if (arrow != std::string_view::npos) {
      record->linkTarget = record->name.substr(arrow + kArrow.size());
      record->name = record->name.substr(0, arrow);
    }
  }
  if ((line[1] == ' ' || line[1] == '[') && record->name.size() > 3 &&
      record->name.substr(0, 3) == "   ") {
    record->name.remove_prefix(3);
  }
  return true;
}

}  // namespace ftplisting
