#include "plugins/ftp/listing/list_line.h"

#include <ctime>

#include "plugins/ftp/listing/list_forms.h"

int ParseListLine(std::string_view line, ListLineRecord *record, int64_t now) {
  if (record == nullptr) return 0;
  *record = ListLineRecord();
  try {
    if (line.size() < 2) return 0;
    bool ok = false;
    switch (line[0]) {
      case '+':
        ok = ftplisting::ParseEplfLine(line, record);
        break;
      case 'b': case 'c': case 'd': case 'l': case 'p': case 's': case '-':
        ok = ftplisting::ParseUnixLine(line, record, now);
        break;
      default: {
        // VMS names hold no blank before their ";version"; an MS-DOS line has
        // blanks before its name, so a ";" inside that name does not make it
        // a VMS line.
        const size_t semi = line.find(';');
        if (semi != std::string_view::npos && line.substr(0, semi).find(' ') == std::string_view::npos) {
          ok = ftplisting::ParseVmsLine(line, record);
        } else if (line[0] >= '0' && line[0] <= '9') {
          ok = ftplisting::ParseMsDosLine(line, record);
        }
      }
    }
    if (ok && !record->name.empty()) return 1;
  } catch (...) {
  }
  *record = ListLineRecord();
  return 0;
}

int ParseListLine(std::string_view line, ListLineRecord *record) {
  return ParseListLine(line, record, static_cast<int64_t>(std::time(nullptr)));
}
