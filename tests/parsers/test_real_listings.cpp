// Whole listings as different servers send them, read line by line the way
// the ftp plug-in does (split at line feeds, one trailing CR dropped).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/ftp/listing/dos_list.h"
#include "plugins/ftp/listing/list_line.h"
#include "plugins/ftp/listing/mlsx_facts.h"
#include "zone_guard.h"

namespace {

// The reference moment for every listing below. The expected rows give a Unix line without a year
// the year that keeps it no later than this moment, so "Dec 30 17:42" is expected in 2020 while
// "Jan 19 23:59" stays in 2021.
const int64_t kNow = Utc(2021, 1, 20, 9);  // the day of the listings

// Splits the text the way the file header describes: each LF ends a line and one CR before it is
// dropped. So "a\r\n\r\nb" gives "a", "" and "b", and blank lines reach the parser as empty
// strings for it to reject.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Text without a final LF still yields its last line.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // Steps past the LF. When the text ends with one, start reaches size and no empty last line is
    // added.
    start = end + 1;
  }
  return lines;
}

// One parsed entry reduced to the fields the rows compare. In the expected row for the vsftpd
// symbolic link, folder and file are both true.
struct Listed {
  std::string name;
  bool folder;
  bool file;
  int64_t size;  // -1 unknown
  int64_t time;
};

// Runs every line through ParseListLine against kNow and keeps only those that return 1. Lines
// such as "total 16", blank lines and the VMS heading and footer must therefore be skipped by the
// parser, not by this helper. The kept entries are then compared in listing order.
void ExpectListing(const char *server, const std::string &text, const std::vector<Listed> &want) {
  std::vector<Listed> got;
  for (const std::string &line : Lines(text)) {
    ListLineRecord r;
    if (ParseListLine(line, &r, kNow) == 1) {
      // A zero sizeKind is stored as -1, which is what the IIS folders and the VMS rows expect.
      got.push_back({std::string(r.name), r.tryFolder, r.tryFile, r.sizeKind ? r.size : -1, r.time});
    }
  }
  // This is an ASSERT rather than an EXPECT because the loop below indexes got by want's positions
  // and must not run on a shorter vector.
  ASSERT_EQ(got.size(), want.size()) << server;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << server;
    EXPECT_EQ(got[i].folder, want[i].folder) << server << " " << want[i].name;
    EXPECT_EQ(got[i].file, want[i].file) << server << " " << want[i].name;
    EXPECT_EQ(got[i].size, want[i].size) << server << " " << want[i].name;
    // UtcText of the parsed value is printed so that a wrong year shows up as a readable date.
    EXPECT_EQ(got[i].time, want[i].time)
        << server << " " << want[i].name << ": " << UtcText(got[i].time);
  }
}

}  // namespace

// The symbolic link row keeps only the part before " -> " as its name. It is expected to count as
// both folder and file, with its size of 13 read like any other.
TEST(RealListings, UnixServers) {
  ExpectListing("vsftpd",
                "drwxr-xr-x    2 ftp      ftp          4096 Jun 12  2019 pub\r\n"
                "-rw-r--r--    1 ftp      ftp       1048576 Dec 30 17:42 1MB.zip\r\n"
                "lrwxrwxrwx    1 ftp      ftp            13 Jan 02 08:05 current -> releases/1.4\r\n",
                {{"pub", true, false, 4096, Utc(2019, 6, 12)},
                 {"1MB.zip", false, true, 1048576, Utc(2020, 12, 30, 17, 42)},
                 {"current", true, true, 13, Utc(2021, 1, 2, 8, 5)}});
  // The name with UTF-8 bytes must come back byte for byte. Feb 6 has no year and would lie after
  // kNow in 2021, so 2020 is expected.
  ExpectListing("ProFTPD",
                "total 16\r\n"
                "drwxr-x---   2 alice    staff        4096 Nov 30  2019 photos\r\n"
                "-rw-r--r--   1 alice    staff         812 Jan 19 23:59 .profile\r\n"
                "-rw-r--r--   1 alice    staff           0 Feb  6 07:00 r\xc3\xa9sum\xc3\xa9.txt\r\n",
                {{"photos", true, false, 4096, Utc(2019, 11, 30)},
                 {".profile", false, true, 812, Utc(2021, 1, 19, 23, 59)},
                 {"r\xc3\xa9sum\xc3\xa9.txt", false, true, 0, Utc(2020, 2, 6, 7)}});
  // The dot entries are real entries here, and the blank inside "video 01.mp4" belongs to the
  // name, not to the column split.
  ExpectListing("Pure-FTPd",
                "drwxr-xr-x    3 1000       1000             4096 Mar  1 10:00 .\r\n"
                "drwxr-xr-x    3 0          0                4096 Feb 28  2018 ..\r\n"
                "-rw-r--r--    1 1000       1000         5242880 Mar  1 10:00 video 01.mp4\r\n",
                {{".", true, false, 4096, Utc(2020, 3, 1, 10)},
                 {"..", true, false, 4096, Utc(2018, 2, 28)},
                 {"video 01.mp4", false, true, 5242880, Utc(2020, 3, 1, 10)}});
  ExpectListing("FileZilla Server",
                "-rw-r--r-- 1 ftp ftp         137216 Nov 02  2020 setup.exe\r\n"
                "drwxr-xr-x 1 ftp ftp              0 Jan 18 21:03 Backups\r\n",
                {{"setup.exe", false, true, 137216, Utc(2020, 11, 2)},
                 {"Backups", true, false, 0, Utc(2021, 1, 18, 21, 3)}});
  // With one owner column missing, the size still has to come from the number just before the
  // date.
  ExpectListing("BusyBox (no group column)",
                "-rw-r--r--    1 root       1234 Jan 10 12:00 busybox.conf\n"
                "drwxr-xr-x    2 root          0 Jan 10 12:00 www\n",
                {{"busybox.conf", false, true, 1234, Utc(2021, 1, 10, 12)},
                 {"www", true, false, 0, Utc(2021, 1, 10, 12)}});
  // NetWare rows start with a type letter and a bracketed rights field. The name follows several
  // blanks, none of which may end up in it.
  ExpectListing("NetWare",
                "total 0\r\n"
                "- [RWCEAFMS] ALICE                  2048 Jan 16 18:53    report.doc\r\n"
                "d [RWCEAFMS] ALICE                   512 Oct 02  2019    PUBLIC\r\n",
                {{"report.doc", false, true, 2048, Utc(2021, 1, 16, 18, 53)},
                 {"PUBLIC", true, false, 512, Utc(2019, 10, 2)}});
}

// The two-digit years 21 and 20 map to 2021 and 2020. PM adds twelve hours, so 09:41PM becomes
// 21:41, while <DIR> marks a folder and leaves the size unknown.
TEST(RealListings, WindowsServers) {
  ExpectListing("IIS, MS-DOS style",
                "01-18-21  09:41PM       <DIR>          aspnet_client\r\n"
                "12-07-20  03:12AM                  689 iisstart.htm\r\n"
                "12-07-20  03:12AM                98757 iis-85.png\r\n",
                {{"aspnet_client", true, false, -1, Utc(2021, 1, 18, 21, 41)},
                 {"iisstart.htm", false, true, 689, Utc(2020, 12, 7, 3, 12)},
                 {"iis-85.png", false, true, 98757, Utc(2020, 12, 7, 3, 12)}});
  // These are the noon and midnight rows: 12:05PM stays 12:05 and 12:05AM becomes 00:05.
  ExpectListing("IIS, four-digit years",
                "01-18-2021  12:05PM       <DIR>          wwwroot\r\n"
                "01-18-2021  12:05AM                 1024 web.config\r\n",
                {{"wwwroot", true, false, -1, Utc(2021, 1, 18, 12, 5)},
                 {"web.config", false, true, 1024, Utc(2021, 1, 18, 0, 5)}});
  // Without AM or PM the hour is taken as it is, and names keep their blanks and semicolons.
  ExpectListing("24-hour MS-DOS style",
                "01-18-2021  21:41       <DIR>          logs\r\n"
                "12-07-2020  03:12                98757 trace 1.txt\r\n"
                "12-07-2020  12:00                    0 empty;1.txt\r\n",
                {{"logs", true, false, -1, Utc(2021, 1, 18, 21, 41)},
                 {"trace 1.txt", false, true, 98757, Utc(2020, 12, 7, 3, 12)},
                 {"empty;1.txt", false, true, 0, Utc(2020, 12, 7, 12)}});
}

TEST(RealListings, VmsAndEplf) {
  // Only the two file rows count; the blank lines, the Directory heading and the Total line must
  // be skipped. The ";2" version is cut from the name, a .DIR name becomes a folder without that
  // suffix, and the block counts give no size.
  ExpectListing("MultiNet VMS",
                "\r\n"
                "Directory USER$DISK:[ALICE]\r\n"
                "\r\n"
                "LOGIN.COM;2           1/3      21-NOV-2019 12:30:45  [GROUP,ALICE]  (RWED,RWED,RE,)\r\n"
                "DATA.DIR;1            1/3       2-JAN-2020 08:00:00  [GROUP,ALICE]  (RWE,RWE,RE,E)\r\n"
                "\r\n"
                "Total of 2 files, 2/6 blocks.\r\n",
                {{"LOGIN.COM", false, true, -1, Utc(2019, 11, 21, 12, 30)},
                 {"DATA", true, false, -1, Utc(2020, 1, 2, 8)}});
  // EPLF facts sit between "+" and a tab. "/" marks a folder, "r" marks a file, "s" gives the size
  // and "m" gives the time, which is expected unchanged as seconds.
  ExpectListing("publicfile (EPLF)",
                "+i8388621.29609,m824255902,/,\tdeploy\r\n"
                "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF\r\n",
                {{"deploy", true, false, -1, 824255902},
                 {"RFCEPLF", false, true, 10376, 839956783}});
}

// Facts the record has no field for, such as perm, unique and the UNIX ones, must be passed over
// in whatever order they come. Folders without a size fact are expected with size 0.
TEST(RealListings, MlsdServers) {
  const struct {
    const char *server;
    const char *line;
    const char *name;
    uint32_t attr;
    int64_t size;
    const char *time;
  } cases[] = {
      {"ProFTPD",
       "modify=20200115103000;perm=adfr;size=1024;type=file;unique=803U1E3;UNIX.group=1000;"
       "UNIX.mode=0644;UNIX.owner=1000; notes.txt",
       "notes.txt", FS_ATTR_FILE, 1024, "2020-01-15T10:30:00.000Z"},
      {"ProFTPD",
       "modify=20200101000000;perm=flcdmpe;type=cdir;unique=803U1E1;UNIX.group=1000;"
       "UNIX.mode=0755;UNIX.owner=1000; .",
       ".", FS_ATTR_FOLDER, 0, "2020-01-01T00:00:00.000Z"},
      {"ProFTPD", "modify=20200110080000;perm=flcdmpe;type=dir;unique=803U1E9; Photos 2019",
       "Photos 2019", FS_ATTR_FOLDER, 0, "2020-01-10T08:00:00.000Z"},
      {"Pure-FTPd",
       "type=file;size=5242880;modify=20210301100000;UNIX.mode=0644;UNIX.uid=1000;"
       "UNIX.gid=1000;unique=803g2a; video 01.mp4",
       "video 01.mp4", FS_ATTR_FILE, 5242880, "2021-03-01T10:00:00.000Z"},
      {"IIS", "type=dir;modify=20210118214100; aspnet_client", "aspnet_client", FS_ATTR_FOLDER,
       0, "2021-01-18T21:41:00.000Z"},
      {"IIS", "size=689;modify=20201207031200.123;type=file; iisstart.htm", "iisstart.htm",
       FS_ATTR_FILE, 689, "2020-12-07T03:12:00.000Z"},
      {"FileZilla Server", "type=file;size=137216;modify=20201102120000;perm=awrfd; setup.exe",
       "setup.exe", FS_ATTR_FILE, 137216, "2020-11-02T12:00:00.000Z"},
  };
  for (const auto &c : cases) {
    _FS_FILE_V2 r;
    // Each case starts from a fresh record, so nothing carries over between servers.
    ParseMlsxFacts(c.line, &r);
    EXPECT_EQ(r.filename, c.name) << c.server;
    EXPECT_EQ(r.attr, c.attr) << c.server << " " << c.name;
    EXPECT_EQ(r.size, c.size) << c.server << " " << c.name;
    EXPECT_EQ(r.modtime, c.time) << c.server << " " << c.name;
  }
}

TEST(RealListings, DosModeHeaderListing) {
  // The header switches the reader: the header line itself is no entry.
  const std::string text =
      "size date time name\r\n"
      "3021 Jan-16-2002 11:14:00 report.txt\r\n"
      "0 Jan-16-2002 11:14:00 archive <DIR>\r\n"
      "1048576 Feb-29-2020 23:59:59 disk image.img\r\n";
  // Once set, this flag is never cleared, so a single header governs the rest of the listing.
  bool dosMode = false;
  std::vector<_FS_FILE_V2> entries;
  for (const std::string &line : Lines(text)) {
    _FS_FILE_V2 r;
    if (dosMode) {
      // Lines that ParseDosListLine rejects are dropped. The continue keeps every line after the
      // header from reaching ParseListLine again.
      if (ParseDosListLine(line, &r)) entries.push_back(r);
      continue;
    }
    ListLineRecord record;
    // The header is tested only after ParseListLine returns 0, so a line that some listing format
    // accepts never switches modes. The header line itself is not stored as an entry.
    if (ParseListLine(line, &record, kNow) == 0 && IsListHeaderLine(line)) dosMode = true;
  }
  ASSERT_TRUE(dosMode);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].filename, "report.txt");
  EXPECT_EQ(entries[0].size, 3021);
  EXPECT_EQ(entries[0].attr, FS_ATTR_FILE);
  EXPECT_EQ(entries[1].filename, "archive");
  EXPECT_EQ(entries[1].attr, FS_ATTR_FOLDER);
  EXPECT_EQ(entries[2].filename, "disk image.img");
  // Feb 29 is accepted because 2020 is a leap year.
  EXPECT_EQ(entries[2].modtime, "2020-02-29T23:59:59.000Z");
}
