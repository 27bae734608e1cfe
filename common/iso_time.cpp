#include "common/iso_time.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr int64_t kUnitsPerSecond = 10000000LL;
constexpr int64_t kSecondsPerDay = 86400;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t *y, int *m, int *d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t ToUnits(const FILETIME &ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FromUnits(uint64_t units) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(units & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<uint32_t>(units >> 32);
  return ft;
}

// Reads up to six unsigned 16-bit fields separated by "-", "-", "T", ":", ":"
// the way a scanf of "%hu-%hu-%huT%hu:%hu:%hu" does; returns the count read.
int ScanIsoFields(const std::string &text, uint16_t *fields) {
  static const char kSeparators[] = {'-', '-', 'T', ':', ':'};
  size_t i = 0;
  int read = 0;
  for (int f = 0; f < 6; ++f) {
    if (f > 0) {
      if (i >= text.size() || text[i] != kSeparators[f - 1]) break;
      ++i;
    }
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      ++i;
    }
    if (i >= text.size() || !isdigit(static_cast<unsigned char>(text[i]))) break;
    uint64_t value = 0;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;  // saturate like strtoul
      ++i;
    }
    if (negative) value = 0 - value;
    fields[f] = static_cast<uint16_t>(value);
    ++read;
  }
  return read;
}

// Writes value with at least width digits, as printf's "%0<width>u"; returns
// the end. Every listed and copied file has three times formatted: without
// printf's parsing of the format each time.
char *PutDigits(char *at, unsigned value, int width) {
  char reversed[12];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) reversed[n++] = '0';
  while (n > 0) *at++ = reversed[--n];
  return at;
}

std::string FormatSeconds(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi,
                          unsigned s) {
  char buf[64];
  char *at = PutDigits(buf, y, 4);
  *at++ = '-';
  at = PutDigits(at, mo, 2);
  *at++ = '-';
  at = PutDigits(at, d, 2);
  *at++ = 'T';
  at = PutDigits(at, h, 2);
  *at++ = ':';
  at = PutDigits(at, mi, 2);
  *at++ = ':';
  at = PutDigits(at, s, 2);
  for (const char c : {'.', '0', '0', '0', 'Z'}) *at++ = c;
  return std::string(buf, static_cast<size_t>(at - buf));
}

}  // namespace

bool SystemTimeToFileTime(const SYSTEMTIME &st, FILETIME *out) {
  if (!out) return false;
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999)
    return false;
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  const int64_t seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  const int64_t units =
      seconds * kUnitsPerSecond + st.wMilliseconds * 10000LL + kFileTimeUnixEpoch;
  *out = FromUnits(static_cast<uint64_t>(units));
  return true;
}

bool FileTimeToSystemTime(const FILETIME &ft, SYSTEMTIME *out) {
  if (!out) return false;
  const uint64_t raw = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  if (raw >= 0x8000000000000000ull) return false;
  const int64_t sinceUnix = static_cast<int64_t>(raw) - kFileTimeUnixEpoch;
  const int64_t seconds = FloorDiv(sinceUnix, kUnitsPerSecond);
  const int64_t rest = sinceUnix - seconds * kUnitsPerSecond;
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const int64_t secOfDay = seconds - days * kSecondsPerDay;
  int64_t y;
  int m, d;
  CivilFromDays(days, &y, &m, &d);
  out->wYear = static_cast<uint16_t>(y);
  out->wMonth = static_cast<uint16_t>(m);
  out->wDay = static_cast<uint16_t>(d);
  out->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  out->wHour = static_cast<uint16_t>(secOfDay / 3600);
  out->wMinute = static_cast<uint16_t>((secOfDay / 60) % 60);
  out->wSecond = static_cast<uint16_t>(secOfDay % 60);
  out->wMilliseconds = static_cast<uint16_t>(rest / 10000);
  return true;
}

SYSTEMTIME GetSystemTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t units = static_cast<int64_t>(now.tv_sec) * kUnitsPerSecond + now.tv_nsec / 100 +
                        kFileTimeUnixEpoch;
  SYSTEMTIME st;
  FileTimeToSystemTime(FromUnits(static_cast<uint64_t>(units)), &st);
  return st;
}

std::string CurrentIsoTime() {
  const SYSTEMTIME st = GetSystemTime();
  char buf[128];
  snprintf(buf, sizeof buf, "%04hu-%02hu-%02huT%02hu:%02hu:%02hu.%03huZ", st.wYear, st.wMonth,
           st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  return buf;
}

std::string CurrentIsoTimeSeconds() {
  const SYSTEMTIME st = GetSystemTime();
  char buf[128];
  snprintf(buf, sizeof buf, "%04hu-%02hu-%02huT%02hu:%02hu:%02huZ", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond);
  return buf;
}

std::string SystemTimeToIsoTime(const SYSTEMTIME &st) {
  return FormatSeconds(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

std::string FileTimeToIsoTime(const FILETIME &ft) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(ft, &st)) st = SYSTEMTIME();
  return SystemTimeToIsoTime(st);
}

std::string TmToIsoTime(const struct tm &t) {
  char buf[96];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

int UnixToFileTime(int64_t seconds, FILETIME *out) {
  if (!out) return 1;
  // Seconds before 1601 or past the last file time have no file time.
  const int64_t lowest = -kFileTimeUnixEpoch / kUnitsPerSecond;
  const int64_t highest = (INT64_MAX - kFileTimeUnixEpoch) / kUnitsPerSecond;
  if (seconds < lowest || seconds > highest) {
    *out = FILETIME();
    return 1;
  }
  *out = FromUnits(static_cast<uint64_t>(seconds * kUnitsPerSecond + kFileTimeUnixEpoch));
  return 0;
}

std::string UnixToIsoTime(int64_t seconds) {
  FILETIME ft;
  UnixToFileTime(seconds, &ft);
  return FileTimeToIsoTime(ft);
}

std::string UnixToIsoTimeMs(int64_t seconds, int milliseconds) {
  std::string text = UnixToIsoTime(seconds);
  const size_t dot = text.rfind('.');
  if (milliseconds < 0 || milliseconds > 999 || dot == std::string::npos || text.size() < dot + 4)
    return text;
  char digits[8];
  PutDigits(digits, static_cast<unsigned>(milliseconds), 3);
  text.replace(dot + 1, 3, digits, 3);
  return text;
}

int IsoTimeMilliseconds(const std::string &text) {
  const size_t t = text.find('T');
  if (t == std::string::npos) return 0;
  const size_t dot = text.find('.', t);
  if (dot == std::string::npos) return 0;
  int value = 0, digits = 0;
  for (size_t i = dot + 1; i < text.size() && digits < 3 && isdigit(static_cast<unsigned char>(text[i]));
       ++i, ++digits)
    value = value * 10 + (text[i] - '0');
  for (; digits < 3; ++digits) value *= 10;
  return value;
}

int64_t FileTimeToUnix(const FILETIME &ft) {
  if (ft.dwLowDateTime == 0 && ft.dwHighDateTime == 0) return 0;
  const int64_t units = ToUnits(ft);
  return FloorDiv(units - kFileTimeUnixEpoch + kUnitsPerSecond / 2, kUnitsPerSecond);
}

int IsoTimeToSystemTime(const std::string &text, SYSTEMTIME *out) {
  if (!out) return 0;
  uint16_t f[6] = {out->wYear, out->wMonth, out->wDay, out->wHour, out->wMinute, out->wSecond};
  const int n = ScanIsoFields(text, f);
  out->wYear = f[0];
  out->wMonth = f[1];
  out->wDay = f[2];
  out->wHour = f[3];
  out->wMinute = f[4];
  out->wSecond = f[5];
  return n;
}

bool IsoTimeToFileTime(const std::string &text, FILETIME *out) {
  SYSTEMTIME st;
  IsoTimeToSystemTime(text, &st);
  return SystemTimeToFileTime(st, out);
}

int64_t IsoTimeToUnix(const std::string &text) {
  SYSTEMTIME st;
  IsoTimeToSystemTime(text, &st);
  FILETIME ft;
  SystemTimeToFileTime(st, &ft);
  return FileTimeToUnix(ft);
}

std::string NormalizeIsoTime(const std::string &text) {
  SYSTEMTIME st;
  IsoTimeToSystemTime(text, &st);
  return SystemTimeToIsoTime(st);
}
