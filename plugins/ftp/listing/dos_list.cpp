/*
 * Reads "DOS mode" listings into _FS_FILE_V2 records. IsListHeaderLine spots the column header,
 * and ParseDosListLine reads each following line in a walk of four states: size, date token, time
 * token, then the rest of the line as the name. ReadDateTime checks the date with
 * ParseTimeByFormat and a calendar test before ListTimeText and SetRecordTimes store it.
 */
#include "plugins/ftp/listing/dos_list.h"

#include <ctime>
#include <string>

#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/time_by_format.h"
#include "plugins/ftp/listing/list_forms.h"
#include "plugins/ftp/listing/list_time_text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Only Trim uses the wider set; tokens split on blanks alone, so a stray "\r" stays inside a
// token.
bool IsWhite(char c) { return IsBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
  return s;
}

// The token at `pos` up to the next blank or the end of the line.
std::string_view Token(std::string_view line, size_t *pos) {
  const size_t start = *pos;
  while (*pos < line.size() && !IsBlank(line[*pos])) ++*pos;
  return line.substr(start, *pos - start);
}

// "Jan-16-2002" and "11:14:00" as the interface time text; false unless they
// are a real date and time.
bool ReadDateTime(std::string_view date, std::string_view time, std::string *out) {
  const std::string text = std::string(date) + " " + std::string(time);
  std::tm fields{};
  // The end must reach the whole text, so trailing characters such as "11:14:00x" refuse the line.
  const std::optional<size_t> end = ParseTimeByFormat(text, "%b-%d-%Y %H:%M:%S", &fields);
  if (!end || *end != text.size()) return false;
  // tm_year counts from 1900: "2002" is stored as 102 and turned back into 2002 here.
  const int64_t year = static_cast<int64_t>(fields.tm_year) + 1900;
  // "%Y" reads "02" as the year 2: these listings write four-digit years.
  if (year < 1000 || !qfdates::IsCalendarDate(year, fields.tm_mon, fields.tm_mday)) return false;
  *out = ftplisting::ListTimeText(year, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                                  fields.tm_min, fields.tm_sec);
  return true;
}

}  // namespace

bool IsListHeaderLine(std::string_view line) {
  size_t pos = 0;
  for (std::string_view word : {"size", "date", "time", "name"}) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // substr stops at the line's end, so a line shorter than the four words compares shorter text
    // and fails.
    if (line.substr(pos, 4) != word) return false;
    pos += 4;
  }
  return true;
}

bool ParseDosListLine(std::string_view line, _FS_FILE_V2 *record) {
  if (record == nullptr) return false;
  try {
    // States: 0 seeks the size, 1 takes the date, 2 the time, 3 the name.
    int state = 0;
    std::string_view date;
    size_t pos = 0;
    while (pos < line.size()) {
      if (IsBlank(line[pos])) {
        ++pos;
        continue;
      }
      if (state == 0) {
        if (line[pos] < '0' || line[pos] > '9') {
          ++pos;  // text before the size is skipped
          continue;
        }
        // The token runs to the next blank, so "12ab" reaches DecimalField whole and ends the
        // parse.
        const std::optional<int64_t> size = ftplisting::DecimalField(Token(line, &pos));
        if (!size) return false;
        record->size = *size;
        state = 1;
      } else if (state == 1) {
        date = Token(line, &pos);
        state = 2;
      } else if (state == 2) {
        std::string text;
        if (!ReadDateTime(date, Token(line, &pos), &text)) return false;
        ftplisting::SetRecordTimes(record, text);
        state = 3;
      } else {
        // The name is the rest of the line: blanks inside it are kept and only the edges are
        // trimmed.
        std::string_view name = Trim(line.substr(pos));
        record->attr = FS_ATTR_FILE;
        // "archive <DIR>" becomes folder "archive"; a name that is only "<DIR>" trims to empty and
        // fails below.
        if (name.size() >= 5 && name.substr(name.size() - 5) == "<DIR>") {
          name = Trim(name.substr(0, name.size() - 5));
          record->attr = FS_ATTR_FOLDER;
        }
        if (name.empty()) return false;
        record->filename = std::string(name);
        return true;
      }
    }
    // Reached in states 0 to 2, or when only blanks follow the time token.
    return false;  // the line ended before its name
  } catch (...) {
    return false;
  }
}
