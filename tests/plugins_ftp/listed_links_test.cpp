// Links in listings: what the readers keep of a link's line, and the path
// arithmetic that tells whether a link leads back into its own path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/ftp/listed_links.h"
#include "plugins/ftp/listing/list_line.h"
#include "plugins/ftp/listing/mlsx_facts.h"

namespace {

// Checks the FTP listing helpers in two groups. First, ParseListLine splits a Unix link line into
// a name and a target, MlsxFact looks up MLSD facts, and ftp::IsMlsxLinkType reads a type fact as
// a link. Second, pure path functions judge whether one folder holds another, where a link's text
// leads, whether a PWD path runs through a link, and which paths PWD replies quote. Each test
// walks a table of cases, naming the failing input in its message.
TEST(FtpLinks, UnixLinkLinesKeepTheirTargetApart) {
  struct Case {
    const char *line, *name, *target;
  } cases[] = {
      {"lrwxrwxrwx    1 999      995             1 Dec 15 01:48 loop -> .", "loop", "."},
      {"lrwxrwxrwx  1 alice staff 11 Feb 14 18:00 latest -> photos/2020", "latest", "photos/2020"},
      // Only the first arrow parts the name from the target.
      {"lrwxrwxrwx  1 a b 9 Feb 14 18:00 a -> b -> c", "a", "b -> c"},
      {"lrwxrwxrwx  1 a b 9 Feb 14 18:00 no arrow", "no arrow", ""},
      {"-rw-r--r--  1 a b 9 Feb 14 18:00 file -> not a link", "file -> not a link", ""},
  };
  for (const Case &c : cases) {
    ListLineRecord record;
    // Every case must parse as one record, link or not: a link line without an arrow keeps an
    // empty target, and a non-link line keeps its arrow inside the name.
    ASSERT_EQ(1, ParseListLine(c.line, &record, 1610000000)) << c.line;
    EXPECT_EQ(c.name, record.name) << c.line;
    EXPECT_EQ(c.target, record.linkTarget) << c.line;
  }
}

TEST(FtpLinks, MlsdFactsAndLinkTypes) {
  const std::string proftpd = "modify=20261215014806;size=1;type=OS.unix=symlink;unique=FE00UA723F7; loop";
  // Fact names match in any case ("TYPE" finds "type"), an absent fact gives an empty string, and
  // facts count only when a blank parts them from the name.
  EXPECT_EQ("OS.unix=symlink", MlsxFact(proftpd, "TYPE"));
  EXPECT_EQ("FE00UA723F7", MlsxFact(proftpd, "unique"));
  EXPECT_EQ("", MlsxFact(proftpd, "perm"));
  EXPECT_EQ("", MlsxFact("type=file;unique=1", "unique")) << "no blank: no facts";
  EXPECT_EQ("", MlsxFact("type=file; unique=1", "unique")) << "a name is no fact";
  struct Case {
    const char *type;
    bool link;
    const char *target;
  } types[] = {{"OS.unix=symlink", true, ""},       {"OS.unix=slink:", true, ""},
               {"os.UNIX=slink:/srv/www", true, "/srv/www"}, {"OS.unix=slinky", false, ""},
               {"dir", false, ""},                   {"file", false, ""}};
  for (const Case &c : types) {
    // The target starts non-empty, so each case shows the call overwrites it, with an empty string
    // when the type carries no path or is no link.
    std::string target = "left";
    EXPECT_EQ(c.link, ftp::IsMlsxLinkType(c.type, &target)) << c.type;
    EXPECT_EQ(c.target, target) << c.type;
  }
}

TEST(FtpLinks, WhetherAFolderHoldsAnother) {
  struct Case {
    const char *outer, *inner;
    bool holds;
  } cases[] = {
      {"/a/b", "/a/b", true},        {"/a", "/a/b", true},          {"/", "/a/b", true},
      {"/a/b", "/a", false},         {"/a/bc", "/a/b", false},      {"/a/b/", "/a/./b//", true},
      {"/a/b/..", "/a/x", true},     {"/..", "/a", true},           {"a", "a/b", true},
      {"", "a", true},               {"..", "a", true},             {"../x", "a", false},
      {"..", "../a", true},          {"../..", "..", true},         {"/a", "a", false},
      {"b", "a", false},
  };
  // Paths are compared after resolving ".", empty parts and "..", so "/a/b/.." holds "/a/x" and
  // "/.." holds "/a". A folder holds itself, and an absolute path never holds a relative one.
  for (const Case &c : cases)
    EXPECT_EQ(c.holds, ftp::FolderHolds(c.outer, c.inner)) << c.outer << " / " << c.inner;
}

TEST(FtpLinks, WhereALinkLeadsByItsText) {
  struct Case {
    const char *folder, *target, *destination;
  } cases[] = {
      {"/home/u/d", ".", "/home/u/d"},   {"/home/u/d", "..", "/home/u"},
      {"/home/u/d", "../../..", "/"},    {"/home/u/d", "../../../..", "/"},
      {"/home/u/d", "sub/x", "/home/u/d/sub/x"}, {"/home/u/d", "/srv/www/", "/srv/www"},
      {"d", "..", "."},                  {"d", "/abs", ""},
      {"/d", "", ""},
  };
  // Relative targets resolve against the folder, and climbing stops at "/". From a relative
  // folder, ".." gives "."; an absolute target there, or an empty target anywhere, gives an empty
  // string.
  for (const Case &c : cases)
    EXPECT_EQ(c.destination, ftp::LinkDestination(c.folder, c.target)) << c.folder << " " << c.target;
}

// A server that answers PWD within a link with the path it was given
// names the link's own path; one that answers with the folder on disk names
// where it leads.
TEST(FtpLinks, WhetherAPwdPathRunsThroughTheLink) {
  struct Case {
    const char *folder, *link, *name;
    bool through;
  } cases[] = {
      {"/h1/cx/a", "/h1/cx/a/x", "x", true},     {"/h1/cx/a/x", "/h1/cx/a/x/y", "y", true},
      {"/", "/x", "x", true},                    {"/h1/cx/a/", "/h1/cx/a/x/", "x", true},
      {"/h1/cx/a", "/h1/cx/b", "x", false},      {"/h1/cx/a", "/h1/cx/a", "x", false},
      {"/h1/cx/a", "/h1/cx/a/y", "x", false},    {"/h1/cx/a", "/h1/cx/a/x/x", "x", false},
      {"/h1/cx/a", "/h1/cx", "..", false},       {"/h1/cx/a", "h1/cx/a/x", "x", false},
      {"/h1/cx/a", "/h1/cx/b/x", "x", false},
  };
  // A path is through only when the link is the folder plus "/" plus the name, ignoring trailing
  // slashes; a relative link, another parent or a deeper path is not.
  for (const Case &c : cases)
    EXPECT_EQ(c.through, ftp::NamesPathThroughLink(c.folder, c.link, c.name))
        << c.folder << " " << c.link << " " << c.name;
}

TEST(FtpLinks, PwdRepliesNameTheirFolders) {
  const std::string replies =
      "250 Directory successfully changed.\r\n"
      "257 \"/home/u/d\" is the current directory\r\n"
      "250 OK\r\n"
      "257 \"/a \"\"quoted\"\" name\" is your current location\r\n"
      "257-not the last line \"/x\"\r\n"
      "257 \"/unclosed\r\n";
  // Only final 257 lines with a closed quote count, and doubled quotes inside become one; a "257-"
  // line and an unclosed quote yield nothing.
  EXPECT_EQ((std::vector<std::string>{"/home/u/d", "/a \"quoted\" name"}),
            ftp::PwdReplyPaths(replies));
}

}  // namespace
