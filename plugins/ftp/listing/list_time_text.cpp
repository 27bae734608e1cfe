/*
 * Formats UTC calendar fields as the interface time text and copies one text into all three record
 * times.
 */
#include "plugins/ftp/listing/list_time_text.h"

#include <cstdio>

namespace ftplisting {

std::string ListTimeText(int64_t year, int month1, int day, int hour, int minute, int second) {
  // 64 bytes hold the widest year "%04lld" can print plus the fixed parts.
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.000Z",
                static_cast<long long>(year), month1, day, hour, minute, second);
  return text;
}

void SetRecordTimes(_FS_FILE_V2 *record, const std::string &text) {
  record->lasttime = text;
  record->modtime = text;
  record->crtime = text;
}

}  // namespace ftplisting
