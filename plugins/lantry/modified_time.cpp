#include "plugins/lantry/modified_time.h"

#include <cctype>
#include <ctime>

#include "common/iso_time.h"
#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/time_by_format.h"

namespace {

// The numeric offset at the end of text ("+0200", "-0530"): seconds east of
// UTC. False when the text does not end in one.
bool TrailingOffset(const std::string &text, int *seconds) {
  size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end < 5) return false;
  const std::string zone = text.substr(end - 5, 5);
  if (zone[0] != '+' && zone[0] != '-') return false;
  for (size_t i = 1; i < 5; ++i)
    if (!std::isdigit(static_cast<unsigned char>(zone[i]))) return false;
  const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
  const int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
  if (hours > 23 || minutes > 59) return false;
  *seconds = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  return true;
}

// True when the zone is named UTC itself ("GMT", "UT", "UTC", "Z"); other
// zone names are not read (their offsets are not known here).
bool EndsInUtcName(const std::string &text) {
  size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  size_t start = end;
  while (start > 0 && !std::isspace(static_cast<unsigned char>(text[start - 1]))) --start;
  const std::string word = text.substr(start, end - start);
  return word == "GMT" || word == "UT" || word == "UTC" || word == "Z";
}

}  // namespace

bool LantryModifiedToIso(const std::string &text, std::string *iso) {
  std::tm fields{};
  const auto end = ParseTimeByFormat(text, "%a, %d %b %Y %H:%M:%S %z", &fields);
  if (!end) return false;
  for (size_t i = *end; i < text.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i]))) return false;
  int offset = 0;
  if (!TrailingOffset(text, &offset) && !EndsInUtcName(text)) return false;
  const int64_t year = static_cast<int64_t>(fields.tm_year) + 1900;
  if (!qfdates::IsCalendarDate(year, fields.tm_mon, fields.tm_mday)) return false;
  const int64_t seconds = qfdates::DaysFromCivil(year, fields.tm_mon, fields.tm_mday) * 86400 +
                          fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec - offset;
  *iso = UnixToIsoTime(seconds);
  return true;
}

std::string LantryNow() { return UnixToIsoTime(static_cast<int64_t>(time(nullptr))); }
