// The computer's local time zone, through the C library's reentrant calls.
#include <climits>
#include <ctime>

#include "plugins/frame/dates/date_internal.h"

namespace qfdates {

namespace {
bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

void FromTm(const std::tm &tm, DateFields *fields) {
  fields->second = tm.tm_sec;
  fields->minute = tm.tm_min;
  fields->hour = tm.tm_hour;
  fields->day = tm.tm_mday;
  fields->month = tm.tm_mon;
  fields->year = tm.tm_year;
  fields->weekday = tm.tm_wday;
  fields->daylight = tm.tm_isdst;
}
}  // namespace

// Returns false when the seconds do not fit time_t; the round trip at the next check catches the
// truncation, and localtime_r catches any other failure.
bool LocalFieldsFromSeconds(int64_t seconds, DateFields *fields) {
  const time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return false;
  FromTm(tm, fields);
  return true;
}

// mktime settles out-of-range fields, such as a day of 32, and writes the settled fields into
// normalised when that is given.
std::optional<int64_t> SecondsFromLocalFields(const DateFields &fields, DateFields *normalised) {
  const int64_t values[] = {fields.second, fields.minute, fields.hour,
                            fields.day,    fields.month,  fields.year};
  for (int64_t v : values) {
    if (!FitsInt(v)) return std::nullopt;
  }
  std::tm tm{};
  tm.tm_sec = static_cast<int>(fields.second);
  tm.tm_min = static_cast<int>(fields.minute);
  tm.tm_hour = static_cast<int>(fields.hour);
  tm.tm_mday = static_cast<int>(fields.day);
  tm.tm_mon = static_cast<int>(fields.month);
  tm.tm_year = static_cast<int>(fields.year);
  // A negative daylight flag leaves the choice of daylight time to the C library.
  tm.tm_isdst = fields.daylight < 0 ? -1 : (fields.daylight > 0 ? 1 : 0);
  tm.tm_wday = -1;  // stays -1 only when the conversion failed
  const time_t t = mktime(&tm);
  // The weekday marks failure, because mktime's own -1 is also a valid time, one second before
  // 1970.
  if (tm.tm_wday == -1) return std::nullopt;
  if (normalised != nullptr) FromTm(tm, normalised);
  return static_cast<int64_t>(t);
}

}  // namespace qfdates
