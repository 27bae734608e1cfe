#pragma once
// ISO-8601 UTC texts <-> calendar records, file times and Unix seconds. No
// local time zone anywhere; all seconds are 64-bit.
#include <cstdint>
#include <ctime>
#include <string>

// Calendar time in UTC, as the interface records it.
struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// 100-nanosecond units since 1601-01-01 UTC.
struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

// Calendar record -> file time; false (out untouched) unless the record is a
// real date in 1601-30827 with a valid time of day.
bool SystemTimeToFileTime(const SYSTEMTIME &st, FILETIME *out);
// File time -> calendar record (day of week filled); false above 2^63 - 1.
bool FileTimeToSystemTime(const FILETIME &ft, SYSTEMTIME *out);
// The current UTC time.
SYSTEMTIME GetSystemTime();

std::string CurrentIsoTime();                         // with milliseconds
// The current UTC time to the second, "yyyy-MM-ddThh:mm:ssZ" (no fraction).
// Any thread: worker threads use it in place of Qt's date formatting.
std::string CurrentIsoTimeSeconds();
std::string SystemTimeToIsoTime(const SYSTEMTIME &st);  // ".000Z"
std::string FileTimeToIsoTime(const FILETIME &ft);    // all zero when unconvertible
std::string TmToIsoTime(const struct tm &t);
int UnixToFileTime(int64_t seconds, FILETIME *out);   // 0, or 1 before 1601
std::string UnixToIsoTime(int64_t seconds);
// As UnixToIsoTime with the milliseconds (0-999) written in place of ".000".
std::string UnixToIsoTimeMs(int64_t seconds, int milliseconds);
// The milliseconds of a text's seconds fraction (".5" reads 500, ".1234"
// 123); 0 without a fraction.
int IsoTimeMilliseconds(const std::string &text);
int64_t FileTimeToUnix(const FILETIME &ft);           // rounded, halves up; 0 for zero
int IsoTimeToSystemTime(const std::string &text, SYSTEMTIME *out);  // fields read
bool IsoTimeToFileTime(const std::string &text, FILETIME *out);
int64_t IsoTimeToUnix(const std::string &text);       // 0 when unreadable
std::string NormalizeIsoTime(const std::string &text);
