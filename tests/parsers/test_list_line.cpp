// ParseListLine: one table per listing form, one row per line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "plugins/ftp/listing/list_line.h"
#include "zone_guard.h"

namespace {

constexpr int64_t kNoTime = INT64_MIN;

struct LineCase {
  const char *line;
  const char *name;  // nullptr: the line is not understood
  bool folder = false;
  bool file = false;
  int64_t size = -1;  // -1: no size
  int timeKind = LIST_TIME_UNKNOWN;
  int64_t time = kNoTime;
  const char *id = nullptr;
};

LineCase Entry(const char *line, const char *name, bool folder, bool file, int64_t size,
               int timeKind, int64_t time, const char *id = nullptr) {
  LineCase c;
  c.line = line;
  c.name = name;
  c.folder = folder;
  c.file = file;
  c.size = size;
  c.timeKind = timeKind;
  c.time = time;
  c.id = id;
  return c;
}

LineCase Refused(const char *line) {
  LineCase c;
  c.line = line;
  c.name = nullptr;
  return c;
}

// Listed on 2021-01-20 09:00 UTC.
const int64_t kNow = Utc(2021, 1, 20, 9);

void CheckTable(const LineCase *cases, size_t count) {
  for (const char *zone : {"UTC", "Europe/Berlin"}) {
    ZoneGuard tz(zone);  // listed times are UTC whatever the local zone
    for (size_t i = 0; i < count; ++i) {
      const LineCase &c = cases[i];
      const std::string line = c.line;  // no terminating NUL is relied on
      ListLineRecord r;
      const int rc = ParseListLine(std::string_view(line.data(), line.size()), &r, kNow);
      if (c.name == nullptr) {
        EXPECT_EQ(rc, 0) << "'" << c.line << "' gave '" << r.name << "'";
        EXPECT_TRUE(r.name.empty()) << c.line;
        continue;
      }
      ASSERT_EQ(rc, 1) << "'" << c.line << "'";
      EXPECT_EQ(r.name, c.name) << c.line;
      EXPECT_EQ(r.tryFolder, c.folder) << c.line;
      EXPECT_EQ(r.tryFile, c.file) << c.line;
      EXPECT_EQ(r.sizeKind, c.size >= 0 ? 1 : 0) << c.line;
      if (c.size >= 0) {
        EXPECT_EQ(r.size, c.size) << c.line;
      }
      EXPECT_EQ(r.timeKind, c.timeKind) << c.line;
      if (c.time != kNoTime) {
        EXPECT_EQ(r.time, c.time) << c.line << ": got " << UtcText(r.time);
      }
      EXPECT_EQ(r.idKind, c.id ? 1 : 0) << c.line;
      if (c.id) {
        EXPECT_EQ(r.id, c.id) << c.line;
      }
    }
  }
}

}  // namespace

TEST(ListLine, Unix) {
  const LineCase cases[] = {
      Entry("-rw-r--r--  1 alice staff 1234 Mar  5 09:07 notes.txt", "notes.txt", false, true,
            1234, LIST_TIME_MINUTE, Utc(2020, 3, 5, 9, 7)),
      Entry("drwxr-x---  3 alice staff 4096 Nov 30  2019 photos", "photos", true, false, 4096,
            LIST_TIME_DATE_ONLY, Utc(2019, 11, 30)),
      // No group column: the token after the owner is the size.
      Entry("-rw-r--r--  1 alice 1234 Mar  5 09:07 notes.txt", "notes.txt", false, true, 1234,
            LIST_TIME_MINUTE, Utc(2020, 3, 5, 9, 7)),
      // A link: both flags, the target dropped.
      Entry("lrwxrwxrwx  1 alice staff   11 Feb 14 18:00 latest -> photos/2020", "latest", true,
            true, 11, LIST_TIME_MINUTE, Utc(2020, 2, 14, 18)),
      Entry("lrwxrwxrwx  1 alice staff   11 Feb 14 18:00 a -> b -> c", "a", true, true, 11,
            LIST_TIME_MINUTE, Utc(2020, 2, 14, 18)),
      // " -> " in the name of a plain file is part of the name.
      Entry("-rw-r--r--  1 alice staff 1 Jan 14 13:28 a -> b", "a -> b", false, true, 1,
            LIST_TIME_MINUTE, Utc(2021, 1, 14, 13, 28)),
      Entry("-rw-r--r--  1 alice staff 1234 Mar  5 09:07 my  notes .txt", "my  notes .txt",
            false, true, 1234, LIST_TIME_MINUTE, Utc(2020, 3, 5, 9, 7)),
      Entry("-rw-r--r--  1 alice staff 5 Mar  5 9:07 short-hour", "short-hour", false, true, 5,
            LIST_TIME_MINUTE, Utc(2020, 3, 5, 9, 7)),
      // The year guess: five days ahead rather than 361 days back.
      Entry("-rw-r--r--  1 alice staff 5 Jan 25 08:00 soon", "soon", false, true, 5,
            LIST_TIME_MINUTE, Utc(2021, 1, 25, 8)),
      // After 2038 in 64-bit seconds.
      Entry("drwxr-xr-x  2 alice staff 0 Jan  1  2040 future", "future", true, false, 0,
            LIST_TIME_DATE_ONLY, Utc(2040, 1, 1)),
      Entry("-rw-r--r--  1 alice staff 9000000000 Feb 29  2020 big.iso", "big.iso", false, true,
            9000000000LL, LIST_TIME_DATE_ONLY, Utc(2020, 2, 29)),
      // Month words in any case.
      Entry("-rw-r--r--  1 alice staff 5 MAR  5  2019 upper", "upper", false, true, 5,
            LIST_TIME_DATE_ONLY, Utc(2019, 3, 5)),
      // A "folder" token in place of the link count and owner.
      Entry("dr-xr-xr-x   folder        0 Nov 28  2001 dir", "dir", true, false, 0,
            LIST_TIME_DATE_ONLY, Utc(2001, 11, 28)),
      // Device files: "major, minor" before the date; neither flag.
      Entry("crw-rw-rw-   1 root root 1,   3 Mar  5 09:07 null", "null", false, false, 3,
            LIST_TIME_MINUTE, Utc(2020, 3, 5, 9, 7)),
      Entry("prw-r--r--   1 root root 0 Mar  5 09:07 fifo", "fifo", false, false, 0,
            LIST_TIME_MINUTE, Utc(2020, 3, 5, 9, 7)),
      // NetWare: "[" second, the name indented by three blanks.
      Entry("d [RWCEAFMS] jsmith 512 Jan 16 18:53    login", "login", true, false, 512,
            LIST_TIME_MINUTE, Utc(2021, 1, 16, 18, 53)),
      Entry("- [RWCEAFMS] jsmith 2048 Jan 16  2020    report.doc", "report.doc", false, true, 2048,
            LIST_TIME_DATE_ONLY, Utc(2020, 1, 16)),
      Refused("total 14786"),
      Refused(""),
      Refused("-"),
      Refused("d"),
      Refused("-rw-r--r--  1 alice staff 1234 Mar  5 09:07"),  // no name
      Refused("-rw-r--r--  1 alice staff 1234 Mar  5 09:07 "),
      Refused("-rw-r--r--  1 alice staff 1234 Mar  5"),
      Refused("-rw-r--r--  1 alice staff 1234"),
      Refused("-rw-r--r--  1 alice staff 12x4 Mar  5 09:07 notes.txt"),  // size no number
      Refused("-rw-r--r--  1 alice staff 1234 Mar 32 09:07 notes.txt"),
      Refused("-rw-r--r--  1 alice staff 1234 Mar x5 09:07 notes.txt"),
      Refused("-rw-r--r--  1 alice staff 1234 Mar  5 25:07 notes.txt"),
      Refused("-rw-r--r--  1 alice staff 1234 Mar  5 09:60 notes.txt"),
      Refused("-rw-r--r--  1 alice staff 1234 Feb 30  2019 notes.txt"),
      Refused("-rw-r--r--  1 alice staff 1234 Feb 29  2019 notes.txt"),
      Refused("-rw-r--r--  1 alice staff 1234 Mar  5 201x notes.txt"),
      Refused("-rw-r--r--  1 alice staff 1234 Mar  5 19 notes.txt"),
      // Sizes take the whole signed 64-bit range; only an overflow is refused.
      Entry("-rw-r--r--  1 alice staff 9223372036854775807 Mar  5  2019 max", "max", false, true,
            INT64_MAX, LIST_TIME_DATE_ONLY, Utc(2019, 3, 5)),
      Entry("-rw-r--r--  1 alice staff 1000000000000000000 Mar  5  2019 e18", "e18", false, true,
            1000000000000000000LL, LIST_TIME_DATE_ONLY, Utc(2019, 3, 5)),
      Entry("-rw-r--r--  1 alice staff 00000000000000000000042 Mar  5  2019 zeros", "zeros", false,
            true, 42, LIST_TIME_DATE_ONLY, Utc(2019, 3, 5)),
      Refused("-rw-r--r--  1 alice staff 9223372036854775808 Mar  5  2019 over"),
      Refused("-rw-r--r--  1 alice staff 99999999999999999999 Mar  5  2019 over"),
  };
  CheckTable(cases, sizeof cases / sizeof cases[0]);
}

TEST(ListLine, Eplf) {
  const LineCase cases[] = {
      Entry("+m1600000000,s2048,r,\treport.txt", "report.txt", false, true, 2048,
            LIST_TIME_SERVER_SECONDS, 1600000000),
      Entry("+i8388621.48594,m825718503,/,\tpub", "pub", true, false, -1,
            LIST_TIME_SERVER_SECONDS, 825718503, "8388621.48594"),
      Entry("+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "RFCEPLF", false, true, 10376,
            LIST_TIME_SERVER_SECONDS, 839956783, "8388621.44468"),
      Entry("+m4102444800,r,\tin 2100", "in 2100", false, true, -1, LIST_TIME_SERVER_SECONDS,
            4102444800LL),
      // A fact needs its comma; unknown facts are passed over.
      Entry("+r,s5\tx", "x", false, true, -1, LIST_TIME_UNKNOWN, kNoTime),
      Entry("+up644,r,\tperm", "perm", false, true, -1, LIST_TIME_UNKNOWN, kNoTime),
      Entry("+\tbare", "bare", false, false, -1, LIST_TIME_UNKNOWN, kNoTime),
      Entry("+r,\tname\twith tab", "name\twith tab", false, true, -1, LIST_TIME_UNKNOWN, kNoTime),
      Refused("+m1600000000,s2048,r,report.txt"),  // no tab
      Refused("+r,\t"),                            // no name
      Refused("+s12x,r,\tbad-size"),
      Refused("+s,r,\tempty-size"),
      Refused("+m16000000000000000000000,r,\thuge-time"),
      Entry("+s9223372036854775807,r,\tmax", "max", false, true, INT64_MAX, LIST_TIME_UNKNOWN,
            kNoTime),
      Refused("+s9223372036854775808,r,\tover"),
      Refused("+"),
  };
  CheckTable(cases, sizeof cases / sizeof cases[0]);
}

TEST(ListLine, Vms) {
  const LineCase cases[] = {
      Entry("REPORT.TXT;3  12  5-MAR-2019 08:15 [USER] (RWED,RWED,RE,)", "REPORT.TXT", false,
            true, -1, LIST_TIME_MINUTE, Utc(2019, 3, 5, 8, 15)),
      Entry("PHOTOS.DIR;1  1  1-JAN-2020 00:00 [USER] (RWE,RWE,RE,RE)", "PHOTOS", true, false,
            -1, LIST_TIME_MINUTE, Utc(2020, 1, 1)),
      // MultiNet: blocks used/allocated, seconds in the time.
      Entry("LOGIN.COM;2   1/3   21-NOV-2019 12:30:45 [GROUP,OWNER] (RWED,RWED,RE,)",
            "LOGIN.COM", false, true, -1, LIST_TIME_MINUTE, Utc(2019, 11, 21, 12, 30)),
      Entry("A.TXT;1 1 5-Mar-2019 08:15", "A.TXT", false, true, -1, LIST_TIME_MINUTE,
            Utc(2019, 3, 5, 8, 15)),
      Entry(".DIR;1 1 5-MAR-2019 08:15 [U]", ".DIR", false, true, -1, LIST_TIME_MINUTE,
            Utc(2019, 3, 5, 8, 15)),
      Entry("2019REPORT.TXT;1 4 29-FEB-2020 23:59 [U]", "2019REPORT.TXT", false, true, -1,
            LIST_TIME_MINUTE, Utc(2020, 2, 29, 23, 59)),
      Refused("REPORT.TXT;3  12"),  // ends after its size
      Refused("REPORT.TXT;3  12  5-MAR-2019"),
      Refused("REPORT.TXT;3"),
      Refused("REPORT.TXT;3  12  5-FOO-2019 08:15 [USER]"),
      Refused("REPORT.TXT;3  12  31-APR-2019 08:15 [USER]"),
      Refused("REPORT.TXT;3  12  5-MAR-2019 8x:15 [USER]"),
      Refused("REPORT.TXT;3  12  5-MAR-2019 08: [USER]"),
  };
  CheckTable(cases, sizeof cases / sizeof cases[0]);
}

TEST(ListLine, MsDos) {
  const LineCase cases[] = {
      Entry("03-05-19  08:15AM       <DIR>          photos", "photos", true, false, -1,
            LIST_TIME_MINUTE, Utc(2019, 3, 5, 8, 15)),
      Entry("11-30-98  12:05PM               1234 notes.txt", "notes.txt", false, true, 1234,
            LIST_TIME_MINUTE, Utc(1998, 11, 30, 12, 5)),
      Entry("01-01-20  12:30AM                  5 midnight", "midnight", false, true, 5,
            LIST_TIME_MINUTE, Utc(2020, 1, 1, 0, 30)),
      Entry("01-01-20  12:30PM                  5 noon", "noon", false, true, 5,
            LIST_TIME_MINUTE, Utc(2020, 1, 1, 12, 30)),
      Entry("01-01-20  11:59pm                  5 lower", "lower", false, true, 5,
            LIST_TIME_MINUTE, Utc(2020, 1, 1, 23, 59)),
      // The 24-hour form many servers send.
      Entry("03-05-2019  14:30                1234 notes.txt", "notes.txt", false, true, 1234,
            LIST_TIME_MINUTE, Utc(2019, 3, 5, 14, 30)),
      Entry("03-05-19  00:00       <DIR>          root", "root", true, false, -1,
            LIST_TIME_MINUTE, Utc(2019, 3, 5)),
      Entry("03-05-19  12:00  7 twelve", "twelve", false, true, 7, LIST_TIME_MINUTE,
            Utc(2019, 3, 5, 12)),
      // The half-day word as a token of its own.
      Entry("03-05-19  08:15 PM    <DIR>          evening", "evening", true, false, -1,
            LIST_TIME_MINUTE, Utc(2019, 3, 5, 20, 15)),
      // Four-digit and two-digit years; 49 is 2049, 50 is 1950.
      Entry("03-05-2019  02:15PM  9 four", "four", false, true, 9, LIST_TIME_MINUTE,
            Utc(2019, 3, 5, 14, 15)),
      Entry("01-01-49  10:00  5 y49", "y49", false, true, 5, LIST_TIME_MINUTE,
            Utc(2049, 1, 1, 10)),
      Entry("01-01-50  10:00  5 y50", "y50", false, true, 5, LIST_TIME_MINUTE,
            Utc(1950, 1, 1, 10)),
      // A ";" inside the name does not make the line a VMS one.
      Entry("03-05-19  08:15AM  1234 a;b.txt", "a;b.txt", false, true, 1234, LIST_TIME_MINUTE,
            Utc(2019, 3, 5, 8, 15)),
      Entry("03-05-19  08:15AM  1234 name with  blanks ", "name with  blanks ", false, true,
            1234, LIST_TIME_MINUTE, Utc(2019, 3, 5, 8, 15)),
      Entry("02-29-20  08:15AM  1 leap", "leap", false, true, 1, LIST_TIME_MINUTE,
            Utc(2020, 2, 29, 8, 15)),
      Refused("03-05-19  08:15AM"),
      Refused("03-05-19  08:15AM       <DIR>"),
      Refused("03-05-19  08:15AM       1234"),
      Refused("03-05-19  08:15AM       1234 "),
      Refused("03-05-19"),
      Refused("03-05-19  14:30"),
      Refused("13-05-19  08:15AM  5 month13"),
      Refused("00-05-19  08:15AM  5 month0"),
      Refused("02-30-19  08:15AM  5 feb30"),
      Refused("02-29-19  08:15AM  5 feb29"),
      Refused("03-05-19  13:15PM  5 pm13"),
      Refused("03-05-19  00:15AM  5 am0"),
      Refused("03-05-19  24:00  5 h24"),
      Refused("03-05-19  08:61  5 m61"),
      Refused("03-05-19  08:15AM  12a4 badsize"),
      Refused("3x-05-19  08:15AM  5 badmonth"),
      Refused("1"),
      Refused("12345"),
  };
  CheckTable(cases, sizeof cases / sizeof cases[0]);
}

// A link line parts the name from where the link leads at a " -> ": the
// one that leaves a target as long as the listed size (a link's size is
// its target's length in bytes), else the first.
TEST(ListLine, ALinkLinePartsNameAndTargetByTheListedSize) {
  const struct {
    const char *line, *name, *target;
  } cases[] = {
      {"lrwxrwxrwx  1 alice staff    5 Feb 14 18:00 ln -> f.txt", "ln", "f.txt"},
      // " -> " in the name.
      {"lrwxrwxrwx  1 alice staff    5 Feb 14 18:00 k -> v -> f.txt", "k -> v", "f.txt"},
      {"lrwxrwxrwx  1 alice staff    1 Feb 14 18:00 a -> b -> c -> d", "a -> b -> c", "d"},
      // ... in the target.
      {"lrwxrwxrwx  1 alice staff    6 Feb 14 18:00 k -> v -> w", "k", "v -> w"},
      // ... in both.
      {"lrwxrwxrwx  1 alice staff    6 Feb 14 18:00 a -> b -> c -> d", "a -> b", "c -> d"},
      // A target that is a path, and one that names a folder with a blank.
      {"lrwxrwxrwx  1 alice staff   13 Feb 14 18:00 my -> link -> /srv/data/x y", "my -> link",
       "/srv/data/x y"},
      // A size no split fits (a server that lists another size): the first.
      {"lrwxrwxrwx  1 alice staff   11 Feb 14 18:00 a -> b -> c", "a", "b -> c"},
      {"lrwxrwxrwx  1 alice staff 4096 Feb 14 18:00 a -> b -> c", "a", "b -> c"},
      {"lrwxrwxrwx  1 alice staff    0 Feb 14 18:00 a -> b -> c", "a", "b -> c"},
      // A size longer than all that follows the name's start: the first.
      {"lrwxrwxrwx  1 alice staff   13 Feb 14 18:00 a -> b -> c", "a", "b -> c"},
      // No arrow at all: the name whole, no target.
      {"lrwxrwxrwx  1 alice staff    5 Feb 14 18:00 alone", "alone", ""},
  };
  for (const auto &c : cases) {
    ListLineRecord r;
    ASSERT_EQ(ParseListLine(c.line, &r, kNow), 1) << c.line;
    EXPECT_EQ(r.name, c.name) << c.line;
    EXPECT_EQ(r.linkTarget, c.target) << c.line;
    EXPECT_TRUE(r.tryFolder && r.tryFile) << c.line;
  }
}

TEST(ListLine, RecordIsClearedForEveryLine) {
  ListLineRecord r;
  ASSERT_EQ(ParseListLine("+i7,m5,s9,/,\tpub", &r, kNow), 1);
  EXPECT_EQ(ParseListLine("total 12", &r, kNow), 0);
  EXPECT_TRUE(r.name.empty());
  EXPECT_FALSE(r.tryFolder);
  EXPECT_EQ(r.sizeKind, 0);
  EXPECT_EQ(r.timeKind, 0);
  EXPECT_EQ(r.idKind, 0);
  EXPECT_TRUE(r.id.empty());
  // A line refused late (after facts were applied) leaves nothing behind.
  EXPECT_EQ(ParseListLine("+i7,m5,s9,/,", &r, kNow), 0);
  EXPECT_EQ(r.sizeKind, 0);
  EXPECT_FALSE(r.tryFolder);
  EXPECT_EQ(ParseListLine("x", nullptr, kNow), 0);
}

TEST(ListLine, ClockOverloadGuessesAgainstTheCurrentYear) {
  // A date listed with a time is placed within the last 350 days (or just ahead).
  ListLineRecord r;
  const int64_t now = static_cast<int64_t>(time(nullptr));
  ASSERT_EQ(ParseListLine("-rw-r--r--  1 a b 5 Jan  1 00:00 x", &r), 1);
  EXPECT_LT(now - r.time, 350 * 86400);
  EXPECT_LT(r.time - now, 366 * 86400);
}

TEST(ListLine, ViewsAreNotReadPastTheirEnd) {
  // Each line is a view into a buffer that goes on: what follows the view's
  // end would complete the line if a reader looked at it.
  const char buffer[] =
      "-rw-r--r--  1 alice staff 1234 Mar  5 09:07 notes.txt\n"
      "+m1600000000,s2048,r,\treport.txt\n"
      "REPORT.TXT;3  12  5-MAR-2019 08:15 [USER]\n"
      "03-05-19  08:15AM       <DIR>          photos\n";
  const std::string_view all(buffer);
  const struct {
    const char *prefix;  // the view ends right after this text
  } cuts[] = {
      {"-rw-r--r--  1 alice staff 1234 Mar  5 09:07"},
      {"-rw-r--r--  1 alice staff 1234 Mar  5 09:07 "},
      {"+m1600000000,s2048,r,"},
      {"REPORT.TXT;3  12  5-MAR-2019 08:"},
      {"03-05-19  08:15AM       <DIR>"},
      {"03-05-19  08:15AM       <DIR>          "},
  };
  for (const auto &cut : cuts) {
    const size_t at = all.find(cut.prefix);
    ASSERT_NE(at, std::string_view::npos);
    ListLineRecord r;
    EXPECT_EQ(ParseListLine(all.substr(at, std::string_view(cut.prefix).size()), &r, kNow), 0)
        << cut.prefix;
  }
  // The same lines whole are understood.
  ListLineRecord r;
  EXPECT_EQ(ParseListLine(all.substr(0, all.find('\n')), &r, kNow), 1);
  EXPECT_EQ(r.name, "notes.txt");
}
