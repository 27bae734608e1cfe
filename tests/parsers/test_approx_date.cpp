// The free-form date reader: exact forms, loose forms against a fixed "now",
// under UTC and under a zone with daylight saving.
#include <gtest/gtest.h>

#include <functional>

#include "plugins/frame/dates/approx_date.h"
#include "zone_guard.h"

namespace {

const char *const kZones[] = {"UTC", "Europe/Berlin"};

ApproxTime At(int64_t seconds, int32_t micro = 0) {
  ApproxTime t;
  t.seconds = seconds;
  t.microseconds = micro;
  return t;
}

}  // namespace

TEST(ApproxDate, CountWordMatchTable) {
  struct Case {
    const char *text;
    const char *word;
    size_t expected;
  } cases[] = {
      {"January 5", "January", 7},  {"jan 5", "January", 3},   {"Febr", "February", 4},
      {"Ju", "June", 2},            {"Janx", "January", 0},    {"Mayday", "May", 0},
      {"May", "May", 3},            {"may,", "May", 3},        {"", "May", 0},
      {"pm5", "PM", 0},             {"Z", "Z", 1},             {"Z1", "Z", 0},
      {"UTC+1", "UTC", 3},          {"\xc3\xa9t\xc3\xa9", "x", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CountWordMatch(c.text, c.word), c.expected) << c.text << " / " << c.word;
  }
}

struct ExactCase {
  const char *text;
  int64_t seconds;   // expected UTC seconds; ignored when refused
  int32_t micro;
  bool refused;
};

// Forms that carry their zone: the same seconds in every local zone.
TEST(ApproxDate, ExactTable) {
  const int64_t now = Utc(2020, 7, 1, 8);
  const ExactCase cases[] = {
      {"Thu, 01 Jan 2015 10:00:00 GMT", 1420106400, 0, false},
      {"2015-01-01T10:00:00.123Z", 1420106400, 123000, false},
      {"2015-01-01T10:00:00.5Z", 1420106400, 500000, false},
      // More than six fraction digits: the first six are the microseconds.
      {"2015-01-01T10:00:00.1234567Z", 1420106400, 123456, false},
      {"2015-01-01 10:00:00 +0100", 1420102800, 0, false},
      {"2015-01-01T10:00:00-05:00", 1420124400, 0, false},
      {"2015-01-01T10:00:00+05:30", 1420086600, 0, false},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777, 0, false},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777, 0, false},
      // A two-digit year after the day, as RFC 850 dates carry it.
      {"Friday, 06-Nov-15 08:49:37 GMT", Utc(2015, 11, 6, 8, 49, 37), 0, false},
      {"@1420106400 +0100", 1420106400, 0, false},  // zone read, not applied
      {"1420106400", 1420106400, 0, false},         // bare UTC seconds
      {"01/02/2015 10:00:00 UTC", Utc(2015, 1, 2, 10), 0, false},   // month first
      {"01.02.2015 10:00:00 UTC", Utc(2015, 2, 1, 10), 0, false},   // day first
      {"2015/03/04 10:00 GMT", Utc(2015, 3, 4, 10), 0, false},
      {"01/02/45 10:00 UTC", Utc(2045, 1, 2, 10), 0, false},        // 64-bit seconds
      {"Tue, 01 Jan 2086 00:00:00 GMT", Utc(2086, 1, 1), 0, false},
      // The zone table as peers use it: AST is -3 hours here.
      {"01 Jan 2015 10:00:00 AST", Utc(2015, 1, 1, 13), 0, false},
      {"01 Jan 2015 10:00:00 EDT", Utc(2015, 1, 1, 14), 0, false},
      {"01 Jan 2015 10:00:00 CEST", Utc(2015, 1, 1, 8), 0, false},
      {"01 Jan 2015 10:00:00 NZDT", Utc(2014, 12, 31, 21), 0, false},
      {"01 Jan 2015 10:00:00 Z", Utc(2015, 1, 1, 10), 0, false},
      // Four digits up to 1400 without a sign are hhmm east of UTC.
      {"2015-01-01 10:00:00 0130", Utc(2015, 1, 1, 8, 30), 0, false},
      // "PM" before any hour sets 11, and the later time replaces it.
      {"PM 2015-01-01 10:00 GMT", Utc(2015, 1, 1, 10), 0, false},
      {"01 Jan 2015 10:00 PM GMT", Utc(2015, 1, 1, 22), 0, false},
      {"01 Jan 2015 12:30 AM GMT", Utc(2015, 1, 1, 0, 30), 0, false},
      {"01 Jan 2015 24:00 GMT", Utc(2015, 1, 2), 0, false},
      {"31 Dec 2099 23:59:59 GMT", Utc(2099, 12, 31, 23, 59, 59), 0, false},
      {"29 Feb 2016 12:00 GMT", Utc(2016, 2, 29, 12), 0, false},
      // Refused.
      {"Jan 2015 10:00:00 GMT", 0, 0, true},      // no day of the month
      {"30 Feb 2015 10:00:00 GMT", 0, 0, true},   // no such day
      {"29 Feb 2015 10:00:00 GMT", 0, 0, true},
      {"2015-04-31T10:00:00Z", 0, 0, true},
      {"10:00:00 GMT", 0, 0, true},               // no date
      {"01 Jan 1969 10:00 GMT", 0, 0, true},      // before 1970
      {"01 Jan 2100 10:00 GMT", 0, 0, true},      // after 2099
      {"99999999999999999999999999", 0, 0, true},
      {"10:00:00 12/25/2020 GMT", 0, 0, true},    // more than ten days after now
      {"", 0, 0, true},
      {"abc", 0, 0, true},
  };
  for (const char *zone : kZones) {
    ZoneGuard tz(zone);
    for (const ExactCase &c : cases) {
      ApproxTime result = At(-5, -5);
      int zoneMinutes = 12345;
      const int rc = ParseExactDate(c.text, &result, &zoneMinutes, now);
      if (c.refused) {
        EXPECT_EQ(rc, -1) << c.text << " in " << zone << " gave " << UtcText(result.seconds);
        continue;
      }
      ASSERT_EQ(rc, 0) << c.text << " in " << zone;
      EXPECT_EQ(result.seconds, c.seconds)
          << c.text << " in " << zone << ": " << UtcText(result.seconds);
      if (c.text[0] != '@') {
        EXPECT_EQ(result.microseconds, c.micro) << c.text;
      }
    }
  }
}

TEST(ApproxDate, ExactZoneMinutesAndTheLocalZone) {
  for (const char *zone : kZones) {
    ZoneGuard tz(zone);
    const bool berlin = std::string(zone) != "UTC";
    ApproxTime result;
    int minutes = 0;
    ASSERT_EQ(ParseExactDate("@1420106400 -0130", &result, &minutes, 0), 0);
    EXPECT_EQ(minutes, -90);
    ASSERT_EQ(ParseExactDate("Thu, 01 Jan 2015 10:00:00 GMT", &result, &minutes, 0), 0);
    EXPECT_EQ(minutes, 0);
    // Without a zone the text is local time, with that date's offset.
    ASSERT_EQ(ParseExactDate("Sun Nov  6 08:49:37 1994", &result, &minutes, 0), 0);
    EXPECT_EQ(result.seconds, Local(1994, 11, 6, 8, 49, 37));
    EXPECT_EQ(minutes, berlin ? 60 : 0);
    ASSERT_EQ(ParseExactDate("2020-07-01 10:00:00", &result, &minutes, Utc(2020, 7, 1)), 0);
    EXPECT_EQ(result.seconds, Local(2020, 7, 1, 10));
    EXPECT_EQ(minutes, berlin ? 120 : 0);
    // The first zone wins over a later name; a numeric offset replaces it.
    ASSERT_EQ(ParseExactDate("01 Jan 2015 10:00 GMT EST", &result, &minutes, 0), 0);
    EXPECT_EQ(minutes, 0);
    ASSERT_EQ(ParseExactDate("01 Jan 2015 10:00 GMT +0200", &result, &minutes, 0), 0);
    EXPECT_EQ(minutes, 120);
  }
}

struct LooseCase {
  const char *text;
  // The expected seconds, computed in the zone under test; nullptr: refused.
  std::function<int64_t(int64_t now)> expected;
};

// Wednesday 2020-07-01 10:00 local time (summer time in Berlin).
TEST(ApproxDate, LooseTable) {
  const LooseCase cases[] = {
      {"yesterday", [](int64_t now) { return now - 86400; }},
      {"3 days ago", [](int64_t now) { return now - 259200; }},
      {"two weeks ago", [](int64_t now) { return now - 1209600; }},
      {"one day ago", [](int64_t now) { return now - 86400; }},
      {"90 minutes ago", [](int64_t now) { return now - 5400; }},
      {"1 hour ago", [](int64_t now) { return now - 3600; }},
      {"last friday", [](int64_t now) { return now - 5 * 86400; }},
      {"last wednesday", [](int64_t now) { return now - 7 * 86400; }},
      {"2 mondays ago", [](int64_t now) { return now - 9 * 86400; }},
      {"5pm", [](int64_t) { return Local(2020, 7, 1, 17); }},
      {"5 PM", [](int64_t) { return Local(2020, 7, 1, 17); }},
      {"12am", [](int64_t) { return Local(2020, 7, 1, 0); }},
      {"12pm", [](int64_t) { return Local(2020, 7, 1, 12); }},
      {"noon", [](int64_t) { return Local(2020, 6, 30, 12); }},   // 10:00 is before noon
      {"midnight", [](int64_t) { return Local(2020, 7, 1, 0); }},
      {"tea", [](int64_t) { return Local(2020, 6, 30, 17); }},
      {"5pm yesterday", [](int64_t) { return Local(2020, 6, 30, 17); }},
      {"now", [](int64_t now) { return now; }},
      {"never", [](int64_t) { return 0; }},
      {"10:00:00 GMT", [](int64_t) { return Local(2020, 7, 1, 10); }},  // local 10:00
      {"14:30", [](int64_t) { return Local(2020, 7, 1, 14, 30); }},
      // A date without a year: this year unless its month is still ahead.
      {"Dec 25", [](int64_t) { return Local(2019, 12, 25, 10); }},
      {"June 5", [](int64_t) { return Local(2020, 6, 5, 10); }},
      {"25 December", [](int64_t) { return Local(2019, 12, 25, 10); }},
      {"12/25", [](int64_t) { return Local(2019, 12, 25, 10); }},
      {"Dec 25 2018", [](int64_t) { return Local(2018, 12, 25, 10); }},
      {"2 months ago", [](int64_t) { return Local(2020, 5, 1, 10); }},
      {"13 months ago", [](int64_t) { return Local(2019, 6, 1, 10); }},
      {"1 year ago", [](int64_t) { return Local(2019, 7, 1, 10); }},
      {"last year", [](int64_t) { return Local(2019, 7, 1, 10); }},
      {"12", [](int64_t) { return Local(2020, 7, 12, 10); }},
      {"5 12 45", [](int64_t) { return Local(2045, 12, 5, 10); }},
      // Refused: nothing of a date, a month or year without its day, days
      // that do not exist, groups that are no time or date.
      {"", nullptr},
      {"abc", nullptr},
      {"Jan 2015", nullptr},
      {"2015", nullptr},
      {"December", nullptr},
      {"Feb 30 2015", nullptr},
      {"2015-02-30", nullptr},
      {"25:00", nullptr},
      {"99999999999999999999 weeks ago", nullptr},
  };
  for (const char *zone : kZones) {
    ZoneGuard tz(zone);
    const ApproxTime now = At(Local(2020, 7, 1, 10), 250000);
    for (const LooseCase &c : cases) {
      ApproxTime result = At(-5, -5);
      const int rc = ParseApproxDate(c.text, &result, now);
      if (!c.expected) {
        EXPECT_EQ(rc, -1) << "'" << c.text << "' in " << zone << " gave " << UtcText(result.seconds);
        EXPECT_EQ(result.seconds, now.seconds) << c.text;  // the current time stays
        EXPECT_EQ(result.microseconds, now.microseconds) << c.text;
        continue;
      }
      ASSERT_EQ(rc, 0) << "'" << c.text << "' in " << zone;
      const int64_t want = c.expected(now.seconds);
      EXPECT_EQ(result.seconds, want) << "'" << c.text << "' in " << zone << ": got "
                                      << UtcText(result.seconds) << " want " << UtcText(want);
      EXPECT_EQ(result.microseconds, now.microseconds) << c.text;
    }
  }
}

TEST(ApproxDate, LooseAcrossDaylightSavingChanges) {
  ZoneGuard tz("Europe/Berlin");
  // Tuesday 2020-10-27 12:00 CET; summer time ended on Sunday 25 October.
  const ApproxTime now = At(Local(2020, 10, 27, 12));
  ApproxTime result;
  ASSERT_EQ(ParseApproxDate("3 days ago", &result, now), 0);
  EXPECT_EQ(result.seconds, now.seconds - 259200);  // elapsed seconds, not calendar days
  // A summer date read in winter is taken at summer time, and the reverse.
  ASSERT_EQ(ParseApproxDate("Aug 10", &result, now), 0);
  EXPECT_EQ(result.seconds, Local(2020, 8, 10, 12));
  EXPECT_EQ(result.seconds, Utc(2020, 8, 10, 10));
  const ApproxTime summer = At(Local(2021, 7, 1, 12));
  ASSERT_EQ(ParseApproxDate("Jan 10", &result, summer), 0);
  EXPECT_EQ(result.seconds, Utc(2021, 1, 10, 11));
  // The day summer time begins: 10:00 that day is already summer time.
  const ApproxTime january = At(Local(2021, 1, 10, 10));
  ASSERT_EQ(ParseApproxDate("Mar 29", &result, january), 0);
  EXPECT_EQ(result.seconds, Utc(2020, 3, 29, 8));
}

TEST(ApproxDate, ClockOverloadUsesTheCurrentTime) {
  ZoneGuard tz("UTC");
  const ApproxTime before = CurrentApproxTime();
  ApproxTime result;
  EXPECT_EQ(ParseApproxDate("nonsense", &result), -1);
  EXPECT_GE(result.seconds, before.seconds);
  EXPECT_LE(result.seconds, before.seconds + 60);
  EXPECT_EQ(result.microseconds % 1000, 0);
  ASSERT_EQ(ParseApproxDate("yesterday", &result), 0);
  EXPECT_NEAR(static_cast<double>(result.seconds), static_cast<double>(before.seconds - 86400), 60);
  EXPECT_EQ(ParseApproxDate("x", nullptr), -1);
}
