/*
 * Tests conversions among Unix seconds, ISO 8601 text, FILETIME, SYSTEMTIME and struct tm. The
 * whole-second writers put .000 in place of milliseconds, the parsers answer 0 for text they
 * cannot read, and FILETIME values round to the nearest second. Calendar checks cover leap years
 * and field ranges. The text tables compare every field and its padding against gmtime_r and
 * snprintf, up to five-digit years.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/iso_time.h"

TEST(IsoTime, RoundTripsAndEpochs) {
  EXPECT_EQ(UnixToIsoTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(IsoTimeToUnix("1970-01-01T00:00:00.000Z"), 0);
  // Unreadable text gives 0, the same answer as the epoch itself.
  EXPECT_EQ(IsoTimeToUnix("not a time"), 0);
  EXPECT_EQ(UnixToIsoTime(1443834123), "2015-10-03T01:02:03.000Z");
  EXPECT_EQ(IsoTimeToUnix("2015-10-03T01:02:03.000Z"), 1443834123);
  // 1443834123 minus 1443830400 is 3723 seconds, which is one hour, two minutes and three seconds:
  // the time part of the stamp above.
  EXPECT_EQ(IsoTimeToUnix("2015-10-03"), 1443830400) << "a date alone is midnight";
  EXPECT_EQ(IsoTimeToUnix("2000-02-29T12:00:00Z"), 951825600);
}

TEST(IsoTime, SecondsAre64BitPast2038) {
  // One second past the 32-bit limit must not wrap to 1901.
  EXPECT_EQ(UnixToIsoTime(2147483648LL), "2038-01-19T03:14:08.000Z");
  EXPECT_EQ(IsoTimeToUnix("2038-01-19T03:14:08.000Z"), 2147483648LL);
  EXPECT_EQ(UnixToIsoTime(32503680000LL), "3000-01-01T00:00:00.000Z");
}

TEST(IsoTime, FileTimeRounding) {
  // Splits a 64-bit count of 100-nanosecond units into the low and high 32-bit halves of a
  // FILETIME.
  auto at = [](int64_t units) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<uint32_t>(units);
    ft.dwHighDateTime = static_cast<uint32_t>(static_cast<uint64_t>(units) >> 32);
    return ft;
  };
  // 5000000 units are half a second past the Unix epoch and round up to 1; one unit less rounds
  // down to 0.
  EXPECT_EQ(FileTimeToUnix(at(kFileTimeUnixEpoch + 5000000)), 1);
  EXPECT_EQ(FileTimeToUnix(at(kFileTimeUnixEpoch + 4999999)), 0);
  EXPECT_EQ(FileTimeToUnix(FILETIME()), 0);
  EXPECT_EQ(FileTimeToIsoTime(at(0)), "1601-01-01T00:00:00.000Z");
  FILETIME ft;
  EXPECT_EQ(UnixToFileTime(1443834123, &ft), 0);
  EXPECT_EQ(FileTimeToIsoTime(ft), "2015-10-03T01:02:03.000Z");
}

// Leap days follow the Gregorian rule, so 1900 is refused while 2000 and 2016 are accepted. Years
// before 1601 are refused and five-digit years accepted, and hour 24, minute 60 and months 0 and
// 13 are all refused.
TEST(IsoTime, CalendarValidation) {
  struct Row {
    const char *text;
    bool valid;
  } rows[] = {
      {"2016-02-29T00:00:00", true},  {"2015-02-29T00:00:00", false},
      {"1900-02-29T00:00:00", false}, {"2000-02-29T00:00:00", true},
      {"2015-04-31T00:00:00", false}, {"2015-13-01T00:00:00", false},
      {"1600-12-31T23:59:59", false}, {"1601-01-01T00:00:00", true},
      {"30827-12-31T23:59:59", true}, {"2015-01-01T24:00:00", false},
      {"2015-01-01T23:60:00", false}, {"2015-00-10T00:00:00", false},
  };
  for (const Row &r : rows) {
    FILETIME ft;
    EXPECT_EQ(IsoTimeToFileTime(r.text, &ft), r.valid) << r.text;
  }
}

TEST(IsoTime, ScanningAndNormalising) {
  SYSTEMTIME st;
  // Preset so the test can see that fields absent from the text, milliseconds and day of week,
  // keep their values.
  st.wMilliseconds = 123;
  st.wDayOfWeek = 6;
  // The answer is the number of fields read: six for a full stamp, two for year and month alone.
  EXPECT_EQ(IsoTimeToSystemTime("2015-10-03T01:02:03.999Z", &st), 6);
  EXPECT_EQ(st.wYear, 2015);
  EXPECT_EQ(st.wSecond, 3);
  EXPECT_EQ(st.wMilliseconds, 123) << "milliseconds and day of week untouched";
  EXPECT_EQ(IsoTimeToSystemTime("2015-10", &st), 2);
  EXPECT_EQ(NormalizeIsoTime("2015-10-03T01:02:03.456Z"), "2015-10-03T01:02:03.000Z");
  EXPECT_EQ(NormalizeIsoTime("garbage"), "0000-00-00T00:00:00.000Z");
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so 115 and 9 give year 2015 and month 10.
  t.tm_year = 115;
  t.tm_mon = 9;
  t.tm_mday = 3;
  t.tm_hour = 1;
  EXPECT_EQ(TmToIsoTime(t), "2015-10-03T01:00:00.000Z");
}

TEST(IsoTime, CurrentTimeHasMillisecondsAndMatchesClock) {
  const std::string now = CurrentIsoTime();
  // The 24 characters are YYYY-MM-DDTHH:MM:SS.mmmZ. The round trip through FILETIME further down
  // must recompute the same day of week.
  ASSERT_EQ(now.size(), 24u);
  EXPECT_EQ(now.back(), 'Z');
  EXPECT_NEAR(static_cast<double>(IsoTimeToUnix(now)), static_cast<double>(time(nullptr)), 2.0);
  SYSTEMTIME st = GetSystemTime();
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(st, &ft));
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(ft, &back));
  EXPECT_EQ(back.wDayOfWeek, st.wDayOfWeek);
}

// The texts keep their fixed widths at the ends of the range: a year of five
// digits, the first year of file times, single-digit fields padded.
TEST(IsoTime, TextsAtTheEndsOfTheRange) {
  const struct {
    int64_t seconds;
    int ms;
    const char *text;
  } cases[] = {
      {-11644473600, 0, "1601-01-01T00:00:00.000Z"},
      {-1, 1, "1969-12-31T23:59:59.001Z"},
      {946684800 + 3723, 45, "2000-01-01T01:02:03.045Z"},
      {253402300799, 999, "9999-12-31T23:59:59.999Z"},
      {253402300800, 0, "10000-01-01T00:00:00.000Z"},
      {910692730085, 10, "30828-09-14T02:48:05.010Z"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(UnixToIsoTimeMs(c.seconds, c.ms), c.text);
    std::string whole = c.text;
    // The last four characters are the milliseconds and Z, so replacing the three digits at size
    // minus 4 gives the whole-second text.
    whole.replace(whole.size() - 4, 3, "000");
    EXPECT_EQ(UnixToIsoTime(c.seconds), whole);
  }
}

TEST(IsoTime, MillisecondTextsAndSecondsText) {
  EXPECT_EQ(UnixToIsoTimeMs(0, 0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(UnixToIsoTimeMs(1600000000, 7), "2020-09-13T12:26:40.007Z");
  EXPECT_EQ(UnixToIsoTimeMs(1600000000, 999), "2020-09-13T12:26:40.999Z");
  // A millisecond value of 1000 is written as .000 without carrying into the seconds.
  EXPECT_EQ(UnixToIsoTimeMs(1600000000, 1000), "2020-09-13T12:26:40.000Z");  // out of range
  const struct {
    const char *text;
    int ms;
  } cases[] = {{"2020-09-13T12:26:40.007Z", 7}, {"2020-09-13T12:26:40.5Z", 500},
               {"2020-09-13T12:26:40.12345Z", 123}, {"2020-09-13T12:26:40Z", 0},
               {"2020-09-13T12:26:40.Z", 0},        {"", 0}};
  for (const auto &c : cases) EXPECT_EQ(IsoTimeMilliseconds(c.text), c.ms) << c.text;
  const std::string now = CurrentIsoTimeSeconds();
  // The 20 characters are YYYY-MM-DDTHH:MM:SSZ, with the T at index 10.
  ASSERT_EQ(now.size(), 20u) << now;
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
  EXPECT_LE(std::llabs(IsoTimeToUnix(now) - static_cast<long long>(std::time(nullptr))), 2);
}

// The texts are written digit by digit: every field keeps its padding across
// the calendar, years of five digits included (gmtime_r and printf as the
// reference).
TEST(IsoTime, TextsMatchTheCalendarFieldByField) {
  std::vector<int64_t> seconds = {0, 59, 60, 3599, 86399, 86400, 951782400 /* 2000-02-29 */,
                                  1709164800 /* 2024-02-29 */, 253402300799 /* 9999-12-31 */,
                                  253402300800 /* 10000-01-01 */, -11644473600 /* 1601-01-01 */};
  // Steps of 7777777 seconds from -2000000000 to below 4000000000 add 772 samples that cross both
  // ends of the signed 32-bit range.
  for (int64_t s = -2000000000; s < 4000000000; s += 7777777) seconds.push_back(s);
  for (const int64_t s : seconds) {
    SCOPED_TRACE(s);
    const time_t t = static_cast<time_t>(s);
    struct tm fields {};
    // gmtime_r must accept every sample, so time_t must hold values past 32 bits.
    ASSERT_TRUE(gmtime_r(&t, &fields));
    for (const int ms : {0, 7, 42, 999}) {
      char expected[64];
      snprintf(expected, sizeof expected, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields.tm_year + 1900,
               fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, ms);
      EXPECT_EQ(UnixToIsoTimeMs(s, ms), expected);
    }
  }
}
