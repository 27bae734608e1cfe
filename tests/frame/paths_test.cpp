// Object paths, refused item ids and names, header lines and the
// Last-Modified conversion.
#include <gtest/gtest.h>

#include <vector>

#include "common/http/failure_text.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/response_headers.h"
#include "plugins/frame/url_path.h"

namespace {

// Every byte other than a letter, digit or '/' becomes %XX in uppercase hex. The rule covers '%'
// itself, so "%41" becomes "%2541", and each byte of a multi-byte UTF-8 character is encoded on
// its own.
TEST(Paths, EncodeKeepsOnlyLettersDigitsAndSlashes) {
  EXPECT_EQ(EncodeUrlPath("default/My File-1.txt"), "default/My%20File%2D1%2Etxt");
  EXPECT_EQ(EncodeUrlPath("a+b~c_d"), "a%2Bb%7Ec%5Fd");
  EXPECT_EQ(EncodeUrlPath("\xC3\xA9t\xC3\xA9"), "%C3%A9t%C3%A9");
  EXPECT_EQ(EncodeUrlPath("%41?#"), "%2541%3F%23");
  EXPECT_EQ(EncodeUrlPath(""), "");
}

TEST(Paths, TrimCollapseSplitAndBaseName) {
  struct Trim {
    const char *in, *leading, *trailing, *collapsed;
  } trims[] = {
      {"/a/b/", "a/b/", "/a/b", "/a/b/"},
      {"\\\\a\\b\\\\", "a\\b\\\\", "\\\\a\\b", "\\\\a\\b\\\\"},
      {"///", "///", "///", "/"},
      {"default//dir///a", "default//dir///a", "default//dir///a", "default/dir/a"},
      {"", "", "", ""},
  };
  // Backslashes count as slashes when trimming, but only forward slashes are collapsed. A text of
  // slashes alone is left whole by both trims, while collapsing turns "///" into one "/".
  for (const Trim &t : trims) {
    SCOPED_TRACE(t.in);
    EXPECT_EQ(TrimLeadingSlashes(t.in), t.leading);
    EXPECT_EQ(TrimTrailingSlashes(t.in), t.trailing);
    EXPECT_EQ(CollapseSlashes(t.in), t.collapsed);
  }
  struct Split {
    const char *in, *container, *path;
  } splits[] = {
      {"/default/dir/a.txt", "default", "dir/a.txt"},
      {"default", "default", ""},
      {"default/", "default", ""},
      {"default/dir/", "default", "dir/"},
      {"//default/x", "default", "x"},
  };
  // Leading slashes are skipped, the first segment becomes the container, and everything after the
  // next slash becomes the path, with any trailing slash kept ("dir/").
  for (const Split &s : splits) {
    SCOPED_TRACE(s.in);
    std::string container = "was", path = "was";
    SplitContainerPath(s.in, &container, &path);
    EXPECT_EQ(container, s.container);
    EXPECT_EQ(path, s.path);
  }
  // An empty input writes neither output, so both keep their previous values.
  std::string container = "kept", path = "kept";
  SplitContainerPath("", &container, &path);
  EXPECT_EQ(container, "kept");
  EXPECT_EQ(path, "kept");

  // The base name is the text after the last slash; it is empty when the path ends in a slash, and
  // the whole text when there is no slash.
  EXPECT_EQ(PathBaseName("default/photos/2015"), "2015");
  EXPECT_EQ(PathBaseName("default/photos/"), "");
  EXPECT_EQ(PathBaseName("plain"), "plain");
}

// Empty, "." and "..", any '/', and an embedded NUL, which is why the three-byte std::string is
// built, are refused. A backslash, blanks and "..." pass.
TEST(Paths, NamesThatCannotBeObjectNames) {
  for (const std::string &name : std::vector<std::string>{"", ".", "..", "a/b", "/", std::string("a\0b", 3)})
    EXPECT_TRUE(IsUnsafeItemName(name)) << name;
  for (const std::string &name : std::vector<std::string>{"a", "...", ".hidden", "a b", "\xC3\xA9", "a\\b"})
    EXPECT_FALSE(IsUnsafeItemName(name)) << name;
}

// An id refused before any request says why in words (the operation's extra
// text): what is missing, or the character no id of a service holds.
TEST(ItemIds, ARefusedIdSaysWhy) {
  struct Case {
    const char *what;
    const char *id;    // null: none given
    const char *root;  // for a null id
    bool (*safe)(const std::string &);
    std::string accepted;  // "" when refused
    std::string why;       // the pending failure text
  } cases[] = {
      {"a plain id", "0AbC-x_9", nullptr, IsSafeItemId, "0AbC-x_9", ""},
      {"the root for none", nullptr, "root", IsSafeItemId, "root", ""},
      {"empty", "", nullptr, IsSafeItemId, "", "the item id is empty"},
      {"an empty root", nullptr, "", IsSafeItemId, "", "the item id is empty"},
      {"none at all", nullptr, nullptr, IsSafeItemId, "", "no item id was given"},
      {"a slash", "a/b", nullptr, IsSafeItemId, "",
       "the item id \"a/b\" holds \"/\", which no id of the service holds"},
      {"a blank", "a b", nullptr, IsSafeItemId, "",
       "the item id \"a b\" holds a blank, which no id of the service holds"},
      {"a control byte", "a\tb", nullptr, IsSafeItemId, "",
       "the item id \"a?b\" holds a control character, which no id of the service holds"},
      {"a service's own rule", "x", nullptr, [](const std::string &) { return false; }, "",
       "the item id \"x\" is not one the service gives"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The pending failure text is cleared before each case, so a reason left by an earlier case
    // cannot satisfy this one.
    NoteFailureText(std::string());
    EXPECT_EQ(c.accepted, CheckedItemId("Test::Op", c.id, c.root, c.safe));
    EXPECT_EQ(c.why, PendingFailureText());
    // AcceptItemId is compared only where it applies the same check as CheckedItemId: the default
    // rule and no root. It must give the same verdict and the same text.
    if (!c.root && c.safe == IsSafeItemId) {
      NoteFailureText(std::string());
      EXPECT_EQ(!c.accepted.empty(), AcceptItemId("Test::Op", c.id));
      EXPECT_EQ(c.why, PendingFailureText());
      if (c.id) EXPECT_EQ(c.why, ItemIdRefusal(c.id));
    }
  }
  // The refused id is 101 bytes; the reason quotes only its first 60 and adds "...".
  const std::string longId(100, 'x');
  EXPECT_EQ("the item id \"" + std::string(60, 'x') + "...\" holds \"#\", which no id of the service holds",
            ItemIdRefusal(longId + "#"));
  // A long id is cut between whole characters: the reason stays UTF-8.
  const std::string wide = std::string(59, 'x') + "\xc3\xa9" + std::string(10, 'y');
  // A cut at 60 bytes would split the two-byte character at bytes 59 and 60, so the quote stops at
  // 59.
  EXPECT_EQ("the item id \"" + std::string(59, 'x') + "...\" holds \"#\", which no id of the service holds",
            ItemIdRefusal(wide + "#"));
  NoteFailureText(std::string());
  EXPECT_FALSE(AcceptItemName("Test::Op", "a/b"));
  EXPECT_EQ("the name \"a/b\" cannot be an item's name", PendingFailureText());
  // A second failure replaces the pending text without a reset in between.
  EXPECT_FALSE(AcceptItemName("Test::Op", ""));
  EXPECT_EQ("the item's name is empty", PendingFailureText());
  // The text is cleared first, so the empty result below shows that an accepted name leaves no
  // reason.
  NoteFailureText(std::string());
  EXPECT_TRUE(AcceptItemName("Test::Op", "a b.txt"));
  EXPECT_EQ("", PendingFailureText());
}

// Only headers after the last status line count, so the 100 Continue block is passed over. Names
// match in any case, the value is everything after the first colon and its blank, and a line
// without a colon is passed over.
TEST(ResponseHeaderLines, TheFinalResponseNamesInAnyCaseAndValuesWithColons) {
  const std::string text =
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 201 Created\r\n"
      "last-modified: Thu, 01 Jan 2015 10:00:00 GMT\r\n"
      "X-Note: a: b\r\n"
      "Content-Length: 0\r\n"
      "broken line\r\n\r\n";
  EXPECT_EQ(ResponseHeader(text, "Last-Modified"), "Thu, 01 Jan 2015 10:00:00 GMT");
  EXPECT_EQ(ResponseHeader(text, "x-note"), "a: b");
  EXPECT_EQ(ResponseHeader(text, "CONTENT-LENGTH"), "0");
  EXPECT_EQ(ResponseHeader(text, "Expect"), "");
  // Headers of an interim reply do not survive into the final one.
  EXPECT_EQ(ResponseHeader("HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "Location"),
            "");
}

// The 2050 date lies past the largest time a signed 32-bit time_t holds, so the conversion must
// not depend on one.
TEST(LastModified, HttpDatesBecomeInterfaceTimesBeyond2038Too) {
  EXPECT_EQ(convert_last_modified_to_rfc3339("Thu, 01 Jan 2015 10:00:00 GMT"), "2015-01-01T10:00:00.000Z");
  EXPECT_EQ(convert_last_modified_to_rfc3339("Wed, 19 Jan 2050 03:14:08 GMT"), "2050-01-19T03:14:08.000Z");
  // Unreadable text gives the current time, still a well-formed text.
  const std::string now = convert_last_modified_to_rfc3339("no date at all");
  // "YYYY-MM-DDTHH:MM:SS" is 19 characters, and ".000Z" brings the total to 24.
  ASSERT_EQ(now.size(), 24u);
  EXPECT_EQ(now.substr(19), ".000Z");
}

}  // namespace
