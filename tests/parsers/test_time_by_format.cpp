// ParseTimeByFormat: one row per case.
#include <gtest/gtest.h>

#include <ctime>

#include "plugins/frame/dates/time_by_format.h"

namespace {

// A value no tm field is expected to take in any row, not even the year -1898 below, so Check can
// skip any field left at it.
constexpr int kAny = -99999;  // a field the row does not check

// Expected fields follow std::tm: years count from 1900 and months from 0. So "Jan-16-2002" is
// year 102, month 0, day 16.
struct FormatCase {
  const char *what;
  const char *text;
  const char *format;
  long consumed;  // -1: the call fails
  // All fields start at kAny, so a row checks only what the Ymd, Hms and Dst helpers set.
  int year = kAny, month = kAny, day = kAny, hour = kAny, minute = kAny, second = kAny;
  int weekday = kAny, yearDay = kAny, dst = kAny;
};

void Check(const FormatCase &c) {
  std::tm tm{};
  // A row that expects -7, such as the PST row, shows that the flag was left as it was.
  tm.tm_isdst = -7;  // to see whether a zone conversion touched it
  // On success the value is the count of characters read, which the row compares with consumed.
  const std::optional<size_t> end = ParseTimeByFormat(c.text, c.format, &tm);
  // A failing row checks nothing else, since fields read before the failure may still be set.
  if (c.consumed < 0) {
    EXPECT_FALSE(end.has_value()) << c.what;
    return;
  }
  ASSERT_TRUE(end.has_value()) << c.what;
  EXPECT_EQ(static_cast<long>(*end), c.consumed) << c.what;
  // Skips any field the row left at kAny.
  auto expect = [&](int want, int got, const char *field) {
    if (want != kAny) {
      EXPECT_EQ(got, want) << c.what << ": " << field;
    }
  };
  expect(c.year, tm.tm_year, "year");
  expect(c.month, tm.tm_mon, "month");
  expect(c.day, tm.tm_mday, "day");
  expect(c.hour, tm.tm_hour, "hour");
  expect(c.minute, tm.tm_min, "minute");
  expect(c.second, tm.tm_sec, "second");
  expect(c.weekday, tm.tm_wday, "weekday");
  expect(c.yearDay, tm.tm_yday, "day of year");
  expect(c.dst, tm.tm_isdst, "summer-time flag");
}

// Builds a row with every field at kAny. The helpers below take it by value and return changed
// copies, so they nest as Hms(Ymd(Row(...))).
FormatCase Row(const char *what, const char *text, const char *format, long consumed) {
  FormatCase c;
  c.what = what;
  c.text = text;
  c.format = format;
  c.consumed = consumed;
  return c;
}

FormatCase Ymd(FormatCase c, int year, int month, int day) {
  c.year = year;
  c.month = month;
  c.day = day;
  return c;
}

// The second defaults to kAny, so the 12-hour rows check only the hour and the minute.
FormatCase Hms(FormatCase c, int hour, int minute, int second = kAny) {
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  return c;
}

FormatCase Dst(FormatCase c, int dst) {
  c.dst = dst;
  return c;
}

}  // namespace

// Some worked numbers: "%Y" on "02" gives 2 - 1900 = -1898, and "%y" gives 168 (2068) for 68 but
// 69 (1969) for 69. "%C" 20 alone gives 100, that is 2000. Because consumed counts characters, the
// UTC row stops before the C and expects 8.
TEST(TimeByFormat, Table) {
  const FormatCase cases[] = {
      // The DOS-mode listing format.
      Hms(Ymd(Row("DOS listing date", "Jan-16-2002 11:14:00", "%b-%d-%Y %H:%M:%S", 20), 102, 0,
              16),
          11, 14, 0),
      // %Y reads the digits that are there: a two-digit year is the year 2.
      Ymd(Row("%Y with two digits is year 2", "Jan-16-02 11:14:00", "%b-%d-%Y %H:%M:%S", 18),
          -1898, 0, 16),
      // The lantry "modified" format; the offset is read, not applied.
      Dst(Hms(Ymd(Row("lantry modified, numeric zone", "Mon, 15 Jan 2020 10:30:00 +0100",
                      "%a, %d %b %Y %H:%M:%S %z", 31),
                  120, 0, 15),
              10, 30, 0),
          0),
      Dst(Row("zone +hh:mm", "Wed, 01 Jul 2020 10:30:00 -05:30", "%a, %d %b %Y %H:%M:%S %z", 32), 0),
      Row("zone +hh", "10:30 +05", "%H:%M %z", 9),
      Row("zone minutes 60 refused", "10:30 +0560", "%H:%M %z", -1),
      Dst(Row("zone GMT", "10:30 GMT", "%H:%M %z", 9), 0),
      Dst(Row("zone Z", "10:30Z", "%H:%M%z", 6), 0),
      Dst(Row("zone UT leaves the C of UTC", "10:30 UTC", "%H:%M %z", 8), 0),
      Dst(Row("zone EDT is summer time", "10:30 EDT", "%H:%M %z", 9), 1),
      Dst(Row("zone PST consumed, flag untouched", "10:30 PST", "%H:%M %z", 9), -7),
      Row("military zone letter", "10:30 K", "%H:%M %z", 7),
      Row("J is no military zone", "10:30 J", "%H:%M %z", -1),
      Row("no zone at all", "10:30 ", "%H:%M %z", -1),
      Dst(Row("%Z GMT", "GMT", "%Z", 3), 0),
      Row("%Z consumes nothing else", "CET", "%Z", 0),
      // Names: full names first, any case, abbreviations after.
      Ymd(Row("full month name", "september 5", "%B %d", 11), kAny, 8, 5),
      Ymd(Row("abbreviated month", "SEP 5", "%b %e", 5), kAny, 8, 5),
      Row("weekday full name", "Thursday", "%A", 8),
      Row("weekday abbreviation", "thu,", "%a,", 4),
      Row("unknown month", "Foo 5", "%b %d", -1),
      // Numbers: limits and digit counts.
      Hms(Row("%M reads 7 from 7:30", "7:30", "%M:%S", 4), kAny, 7, 30),
      Row("%d takes 4 of 45 and leaves 5", "45", "%d", 1),
      Row("%d 0 is out of range", "0", "%d", -1),
      Row("%H 24 is out of range", "24:00", "%H:%M", -1),
      Hms(Row("%S 61 allowed", "23:59:61", "%T", 8), 23, 59, 61),
      Ymd(Row("%Y reads at most four digits", "20201", "%Y", 4), 120, kAny, kAny),
      Row("no digit", "x", "%d", -1),
      Row("text ends early", "Jan-16-2002 11:14", "%b-%d-%Y %H:%M:%S", -1),
      Row("empty text", "", "%Y", -1),
      // 12-hour clock.
      Hms(Row("%I 12 AM is midnight", "12:05 AM", "%I:%M %p", 8), 0, 5),
      Hms(Row("%I 12 PM is noon", "12:05 pm", "%I:%M %p", 8), 12, 5),
      Hms(Row("%r", "11:59:01 PM", "%r", 11), 23, 59, 1),
      Row("%p after an hour above 11 fails", "13:00 PM", "%H:%M %p", -1),
      Hms(Row("%l", "7:15 PM", "%l:%M %p", 7), 19, 15),
      // Expansions.
      Ymd(Row("%D", "12/31/99", "%D", 8), 99, 11, 31),
      Ymd(Row("%F", "2020-02-29", "%F", 10), 120, 1, 29),
      Hms(Row("%R", "09:05", "%R", 5), 9, 5),
      Hms(Ymd(Row("%c", "01/02/03 04:05:06", "%c", 17), 103, 0, 2), 4, 5, 6),
      // Split years.
      Ymd(Row("%y 68 is 2068", "68", "%y", 2), 168, kAny, kAny),
      Ymd(Row("%y 69 is 1969", "69", "%y", 2), 69, kAny, kAny),
      Ymd(Row("%C then %y", "1985", "%C%y", 4), 85, kAny, kAny),
      Ymd(Row("%y then %C", "85 19", "%y %C", 5), 85, kAny, kAny),
      Ymd(Row("%C alone", "20", "%C", 2), 100, kAny, kAny),
      // Other conversions.
      Row("%j day of year", "060", "%j", 3),
      Row("%j 367 refused", "367", "%j", -1),
      Row("%u 7 is Sunday", "7", "%u", 1),
      Row("%w", "6", "%w", 1),
      Row("%U ignored", "53", "%U", 2),
      Row("%G skips a sign and digits", "+2020x", "%Gx", 6),
      Row("%n %t skip white space", "  \t 5", "%n%d", 5),
      Row("%% matches a percent", "%5", "%%%d", 2),
      Row("a literal must match", "5-6", "%d/%d", -1),
      Row("white space in the format matches none too", "56", "%d %M", 2),
      Row("unknown conversion", "5", "%Q", -1),
      Row("format ends after %", "5", "%", -1),
      // Modifiers.
      Row("%Ey", "99", "%Ey", 2),
      Row("%EY", "2020", "%EY", 4),
      Row("%Od", "15", "%Od", 2),
      Row("%Ed refused", "15", "%Ed", -1),
      Row("%OY refused", "2020", "%OY", -1),
      Row("%Ob refused", "Jan", "%Ob", -1),
      Row("two modifiers refused", "15", "%EOd", -1),
  };
  // Each row runs on its own zeroed tm.
  for (const FormatCase &c : cases) Check(c);
}

// Fields the format never names keep whatever the caller put in tm.
TEST(TimeByFormat, SetsOnlyWhatTheFormatReads) {
  std::tm tm{};
  tm.tm_year = 77;
  tm.tm_mday = 9;
  ASSERT_TRUE(ParseTimeByFormat("10:11", "%H:%M", &tm).has_value());
  EXPECT_EQ(tm.tm_year, 77);
  EXPECT_EQ(tm.tm_mday, 9);
  EXPECT_EQ(tm.tm_hour, 10);
  // Fields read before a failure stay set.
  std::tm partial{};
  // "%b" sets March (month 2) before "%d" fails on the x, and that partial result remains.
  EXPECT_FALSE(ParseTimeByFormat("Mar-x", "%b-%d", &partial).has_value());
  EXPECT_EQ(partial.tm_mon, 2);
  // A null tm gives no value even for text that would parse.
  EXPECT_FALSE(ParseTimeByFormat("5", "%d", nullptr).has_value());
}

TEST(TimeByFormat, NeverReadsPastAShortText) {
  // The text is a view into a longer buffer: nothing after its end may count.
  const char buffer[] = "Jan-16-2002 11:14:00";
  std::tm tm{};
  // The fourteen characters end in the hour "11". The ":14" after it in the buffer must not
  // satisfy the ":%M" that follows.
  EXPECT_FALSE(ParseTimeByFormat(std::string_view(buffer, 14), "%b-%d-%Y %H:%M", &tm).has_value());
  std::tm zone{};
  // The three-character view "+01" is a complete +hh offset, so "%z" succeeds without looking at
  // the "00" behind it.
  const std::optional<size_t> hh = ParseTimeByFormat(std::string_view("+0100", 3), "%z", &zone);
  ASSERT_TRUE(hh.has_value());
  EXPECT_EQ(*hh, 3u);  // "+01" read as hours only
}
