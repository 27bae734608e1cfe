// MLSD facts, the DOS-mode header and the DOS-mode lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "plugins/ftp/listing/dos_list.h"
#include "plugins/ftp/listing/mlsx_facts.h"

namespace {

struct RecordCase {
  const char *line;
  bool result;  // ParseDosListLine's answer (unused for MLSD)
  const char *name;
  uint32_t attr;
  int64_t size;
  const char *time;  // "" when no time is set
};

void ExpectRecord(const RecordCase &c, const _FS_FILE_V2 &r) {
  EXPECT_EQ(r.filename, c.name) << c.line;
  EXPECT_EQ(r.attr, c.attr) << c.line;
  EXPECT_EQ(r.size, c.size) << c.line;
  EXPECT_EQ(r.modtime, c.time) << c.line;
  EXPECT_EQ(r.lasttime, c.time) << c.line;
  EXPECT_EQ(r.crtime, c.time) << c.line;
  EXPECT_TRUE(r.id.empty()) << c.line;
}

}  // namespace

TEST(MlsxFacts, Table) {
  const RecordCase cases[] = {
      {"type=file;size=1024;modify=20200115103000; notes.txt", true, "notes.txt", FS_ATTR_FILE,
       1024, "2020-01-15T10:30:00.000Z"},
      {"type=cdir;modify=20200101000000; .", true, ".", FS_ATTR_FOLDER, 0,
       "2020-01-01T00:00:00.000Z"},
      // Fact names and the "file" value in any case.
      {"Type=FILE;Size=5; a", true, "a", FS_ATTR_FILE, 5, ""},
      {"TYPE=Dir;SIZE=5; b", true, "b", FS_ATTR_FOLDER, 5, ""},
      // Facts apply in order: a size after a folder type stays, one before is zeroed.
      {"type=dir;sizd=4096; docs", true, "docs", FS_ATTR_FOLDER, 4096, ""},
      {"size=7;type=dir; d", true, "d", FS_ATTR_FOLDER, 0, ""},
      {"type=pdir; ..", true, "..", FS_ATTR_FOLDER, 0, ""},
      {"type=OS.unix=slink:/srv/x;size=3; link", true, "link", FS_ATTR_FOLDER, 3, ""},
      // The fraction of a second is dropped.
      {"modify=20200115103000.123;type=file; f", true, "f", FS_ATTR_FILE, 0,
       "2020-01-15T10:30:00.000Z"},
      {"modify=20991231235959;type=file; later", true, "later", FS_ATTR_FILE, 0,
       "2099-12-31T23:59:59.000Z"},
      // A short, non-numeric or impossible time is no time.
      {"modify=2020;type=file; short", true, "short", FS_ATTR_FILE, 0, ""},
      {"modify=;type=file; empty", true, "empty", FS_ATTR_FILE, 0, ""},
      {"modify=2020011510300x;type=file; letters", true, "letters", FS_ATTR_FILE, 0, ""},
      {"modify=20200230103000;type=file; feb30", true, "feb30", FS_ATTR_FILE, 0, ""},
      {"modify=20201315103000;type=file; month13", true, "month13", FS_ATTR_FILE, 0, ""},
      {"modify=20200115103000.;type=file; dot", true, "dot", FS_ATTR_FILE, 0, ""},
      // Sizes that are no numbers are ignored.
      {"type=file;size=12a; badsize", true, "badsize", FS_ATTR_FILE, 0, ""},
      {"type=file;size=-5; negative", true, "negative", FS_ATTR_FILE, 0, ""},
      {"type=file;size=99999999999999999999; huge", true, "huge", FS_ATTR_FILE, 0, ""},
      {"type=file;size=9223372036854775807; max", true, "max", FS_ATTR_FILE, INT64_MAX, ""},
      // The name is everything after the first blank.
      {"type=file;perm=r; name with  blanks ", true, "name with  blanks ", FS_ATTR_FILE, 0, ""},
      {"; x", true, "x", 0, 0, ""},
      {"type=file;nonsense;=;==; odd", true, "odd", FS_ATTR_FILE, 0, ""},
      // No blank: nothing is set.
      {"type=file;size=5;notes.txt", true, "", 0, 0, ""},
      {"", true, "", 0, 0, ""},
  };
  for (const RecordCase &c : cases) {
    _FS_FILE_V2 r;
    ParseMlsxFacts(c.line, &r);
    ExpectRecord(c, r);
  }
  ParseMlsxFacts("type=file; x", nullptr);  // no record: nothing happens
}

TEST(MlsxFacts, ShortModifyInALongerBufferIsNotReadOn) {
  // "modify=2020" is a view; the buffer goes on with the rest of a full time.
  const char buffer[] = "modify=20200115103000; x";
  _FS_FILE_V2 r;
  ParseMlsxFacts(std::string_view(buffer, 11), &r);  // no blank in the view
  EXPECT_TRUE(r.modtime.empty());
  const std::string line = "modify=2020 0115103000; x";
  ParseMlsxFacts(line, &r);
  EXPECT_TRUE(r.modtime.empty());
  EXPECT_EQ(r.filename, "0115103000; x");
}

TEST(DosList, HeaderLine) {
  const struct {
    const char *line;
    bool header;
  } cases[] = {
      {"size date time name", true},
      {"  size  date  time  names", true},
      {"size\tdate\ttime\tname", true},
      {"sizedatetimename", true},
      {"total 12", false},
      {"size date time", false},
      {"size date time nam", false},
      {"SIZE DATE TIME NAME", false},
      {"x size date time name", false},
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsListHeaderLine(c.line), c.header) << c.line;
}

TEST(DosList, LineTable) {
  const RecordCase cases[] = {
      {"3021 Jan-16-2002 11:14:00 report.txt", true, "report.txt", FS_ATTR_FILE, 3021,
       "2002-01-16T11:14:00.000Z"},
      {"0 Jan-16-2002 11:14:00 archive <DIR>", true, "archive", FS_ATTR_FOLDER, 0,
       "2002-01-16T11:14:00.000Z"},
      {"0 Jan-16-2002 11:14:00 my folder   <DIR>  ", true, "my folder", FS_ATTR_FOLDER, 0,
       "2002-01-16T11:14:00.000Z"},
      {"   12   Feb-29-2000   23:59:59   spaced  name  ", true, "spaced  name", FS_ATTR_FILE, 12,
       "2000-02-29T23:59:59.000Z"},
      {"x 5 Jan-16-2002 11:14:00 after-text", true, "after-text", FS_ATTR_FILE, 5,
       "2002-01-16T11:14:00.000Z"},
      {"9000000000 Dec-31-2040 00:00:00 big", true, "big", FS_ATTR_FILE, 9000000000LL,
       "2040-12-31T00:00:00.000Z"},
      // Ends before its name: false, with what was read kept.
      {"3021 Jan-16-2002 11:14:00", false, "", 0, 3021, "2002-01-16T11:14:00.000Z"},
      {"3021 Jan-16-2002 11:14:00 <DIR>", false, "", FS_ATTR_FOLDER, 3021,
       "2002-01-16T11:14:00.000Z"},
      {"3021 Jan-16-2002", false, "", 0, 3021, ""},
      {"size date time name", false, "", 0, 0, ""},
      {"", false, "", 0, 0, ""},
      // Dates that are no dates.
      {"3021 Feb-30-2002 11:14:00 feb30", false, "", 0, 3021, ""},
      {"3021 Jan-16-02 11:14:00 short-year", false, "", 0, 3021, ""},
      {"3021 Foo-16-2002 11:14:00 month", false, "", 0, 3021, ""},
      {"3021 Jan-16-2002 11:14 no-seconds", false, "", 0, 3021, ""},
      {"3021 Jan-16-2002 11:14:00x trailing", false, "", 0, 3021, ""},
      {"30x1 Jan-16-2002 11:14:00 badsize", false, "", 0, 0, ""},
  };
  for (const RecordCase &c : cases) {
    _FS_FILE_V2 r;
    EXPECT_EQ(ParseDosListLine(c.line, &r), c.result) << c.line;
    ExpectRecord(c, r);
  }
  EXPECT_FALSE(ParseDosListLine("1 Jan-16-2002 11:14:00 x", nullptr));
  // A view cut inside the time is not completed from the buffer behind it.
  const char buffer[] = "3021 Jan-16-2002 11:14:00 report.txt";
  _FS_FILE_V2 r;
  EXPECT_FALSE(ParseDosListLine(std::string_view(buffer, 22), &r));
  EXPECT_TRUE(r.modtime.empty());
}
