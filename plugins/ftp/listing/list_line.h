#pragma once
// One line of a classic FTP folder listing: the EPLF fact form, UNIX "ls -l"
// lines (with or without a group column, links with "->"), VMS lines and
// MS-DOS lines in 12- or 24-hour form.
#include <cstdint>
#include <string_view>

// What ListLineRecord::time holds.
enum : int {
  LIST_TIME_UNKNOWN = 0,
  LIST_TIME_SERVER_SECONDS = 1,  // seconds since 1970 given by the server
  LIST_TIME_MINUTE = 2,          // the listed date and time to the minute, taken as UTC
  LIST_TIME_DATE_ONLY = 3,       // the listed date at 00:00 UTC
};

struct ListLineRecord {
  std::string_view name;  // a view into the line; empty when the line gave no entry
  bool tryFolder = false;  // the entry can be entered as a folder
  bool tryFile = false;    // the entry can be read as a file
  int sizeKind = 0;        // 0 unknown, 1 size in bytes
  int64_t size = 0;
  int timeKind = LIST_TIME_UNKNOWN;
  int64_t time = 0;        // seconds since 1970
  int idKind = 0;          // 1 when the line carries an id
  std::string_view id;     // a view into the line
  // A UNIX link line's target as the line shows it after " -> " (a view into
  // the line; empty for other lines).
  std::string_view linkTarget;
};

// 1 when the line was understood (the record then names the entry), else 0
// with the record cleared. A year missing from a UNIX date is guessed
// against `now` (seconds since 1970; the clock when not given). Reentrant.
int ParseListLine(std::string_view line, ListLineRecord *record);
int ParseListLine(std::string_view line, ListLineRecord *record, int64_t now);
