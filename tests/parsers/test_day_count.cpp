// Day arithmetic and the guess of a missing year in UNIX listing dates.
#include <gtest/gtest.h>

#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/frame/dates/day_count.h"
#include "zone_guard.h"

TEST(DayCount, KnownMidnights) {
  EXPECT_EQ(DayCountSeconds(1970, 0, 1), 0);
  EXPECT_EQ(DayCountSeconds(2000, 1, 29), 951782400);
  EXPECT_EQ(DayCountSeconds(2038, 0, 19), 2147472000);  // last midnight of 32-bit seconds
  // 64-bit seconds: the count goes on past 2038 without wrapping.
  EXPECT_EQ(DayCountSeconds(2038, 0, 20), 2147558400LL);
  EXPECT_EQ(DayCountSeconds(2106, 1, 7), 4294944000LL);
  EXPECT_EQ(DayCountSeconds(9999, 11, 31), 253402214400LL);
}

TEST(DayCount, EveryDayMatchesTheUtcMidnight) {
  // 1901-12-14 (the first midnight of 32-bit seconds) to 2200, one day at a time.
  int64_t expected = Utc(1901, 12, 14);
  for (int64_t year = 1901; year <= 2200; ++year) {
    for (int month = 0; month < 12; ++month) {
      for (int day = 1; day <= qfdates::DaysInMonth(year, month); ++day) {
        if (year == 1901 && (month < 11 || day < 14)) continue;
        ASSERT_EQ(DayCountSeconds(year, month, day), expected)
            << year << "-" << month + 1 << "-" << day;
        ASSERT_EQ(qfdates::DaysFromCivil(year, month, day) * 86400, expected);
        const qfdates::CivilTime back = qfdates::CivilFromSeconds(expected + 45296);
        ASSERT_EQ(back.year, year);
        ASSERT_EQ(back.month0, month);
        ASSERT_EQ(back.day, day);
        ASSERT_EQ(back.hour, 12);
        ASSERT_EQ(back.minute, 34);
        ASSERT_EQ(back.second, 56);
        expected += 86400;
      }
    }
  }
}

TEST(DayCount, CalendarBeforeTheEpoch) {
  const qfdates::CivilTime t = qfdates::CivilFromSeconds(-1);
  EXPECT_EQ(t.year, 1969);
  EXPECT_EQ(t.month0, 11);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.weekday, 3);  // a Wednesday
  EXPECT_EQ(qfdates::DaysFromCivil(1601, 0, 1), -134774);
  EXPECT_FALSE(qfdates::IsCalendarDate(2100, 1, 29));
  EXPECT_TRUE(qfdates::IsCalendarDate(2000, 1, 29));
  EXPECT_FALSE(qfdates::IsCalendarDate(2021, 3, 31));
  EXPECT_FALSE(qfdates::IsCalendarDate(2021, 12, 1));
}

struct GuessCase {
  const char *what;
  int month0;
  int day;
  int64_t now;
  int64_t expected;  // midnight; -1 for no value
};

TEST(DayCount, YearGuessTable) {
  const GuessCase cases[] = {
      {"372 days back is too far: this year", 0, 14, Utc(2021, 1, 20, 9), Utc(2021, 1, 14)},
      {"341 days back, listed in December", 0, 14, Utc(2020, 12, 20, 9), Utc(2020, 1, 14)},
      {"325 days back: last year", 2, 1, Utc(2021, 1, 20, 9), Utc(2020, 3, 1)},
      {"361 days back is too far: five days ahead", 0, 15, Utc(2021, 1, 10, 9), Utc(2021, 1, 15)},
      {"today", 6, 4, Utc(2022, 7, 4, 23, 59), Utc(2022, 7, 4)},
      {"exactly 350 days back is too far", 0, 1, Utc(2021, 12, 17), Utc(2022, 1, 1)},
      {"349 days back", 0, 1, Utc(2021, 12, 16), Utc(2021, 1, 1)},
      {"New Year's Eve listed on New Year's Day", 11, 31, Utc(2022, 1, 1, 0, 30), Utc(2021, 12, 31)},
      // 29 February is never moved to 1 March of a common year: too far back
      // for the window, it goes to the next leap year.
      {"29 February from a common year", 1, 29, Utc(2021, 3, 10), Utc(2024, 2, 29)},
      {"29 February within the window", 1, 29, Utc(2021, 1, 10), Utc(2020, 2, 29)},
      {"29 February, 15 days back", 1, 29, Utc(2024, 3, 15), Utc(2024, 2, 29)},
      {"29 February ahead of now, no leap year near", 1, 29, Utc(2023, 2, 20), Utc(2024, 2, 29)},
      {"after 2038", 5, 1, Utc(2040, 6, 2), Utc(2040, 6, 1)},
      {"30 February exists in no year", 1, 30, Utc(2021, 3, 10), -1},
      {"month out of range", 12, 1, Utc(2021, 3, 10), -1},
  };
  for (const char *zone : {"UTC", "Europe/Berlin"}) {
    ZoneGuard tz(zone);  // the guess works in UTC whatever the local zone
    for (const GuessCase &c : cases) {
      const std::optional<int64_t> got = GuessYearSeconds(c.month0, c.day, c.now);
      if (c.expected == -1) {
        EXPECT_FALSE(got.has_value()) << c.what;
      } else {
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.expected) << c.what << " in " << zone << ": got " << UtcText(*got);
      }
    }
  }
}
