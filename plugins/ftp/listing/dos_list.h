#pragma once
// Listings in the "DOS mode" form, whose header names the columns:
//   size date time name
//   3021 Jan-16-2002 11:14:00 report.txt
//   0 Jan-16-2002 11:14:00 archive <DIR>
#include <string_view>

#include "contract/fs_records.h"

// True when the line, blanks skipped between the words, begins with the
// words "size", "date", "time" and "name" (what follows "name" is ignored).
bool IsListHeaderLine(std::string_view line);

// Fills size, attr, the three times and filename from a line that follows
// such a header. True when the line gave a name and a real date and time;
// false otherwise (fields already set stay set). Reentrant.
bool ParseDosListLine(std::string_view line, _FS_FILE_V2 *record);
