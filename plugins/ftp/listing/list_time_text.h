#pragma once
// The interface time text of a UTC calendar time: "YYYY-MM-DDTHH:MM:SS.000Z".
#include <cstdint>
#include <string>

#include "contract/fs_records.h"

namespace ftplisting {

std::string ListTimeText(int64_t year, int month1, int day, int hour, int minute, int second);
// Sets lasttime, modtime and crtime of the record to `text`.
void SetRecordTimes(_FS_FILE_V2 *record, const std::string &text);

}  // namespace ftplisting
