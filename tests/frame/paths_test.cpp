// Object paths, header lines and the Last-Modified conversion.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/frame/response_headers.h"
#include "plugins/frame/url_path.h"

namespace {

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
  for (const Split &s : splits) {
    SCOPED_TRACE(s.in);
    std::string container = "was", path = "was";
    SplitContainerPath(s.in, &container, &path);
    EXPECT_EQ(container, s.container);
    EXPECT_EQ(path, s.path);
  }
  std::string container = "kept", path = "kept";
  SplitContainerPath("", &container, &path);
  EXPECT_EQ(container, "kept");
  EXPECT_EQ(path, "kept");

  EXPECT_EQ(PathBaseName("default/photos/2015"), "2015");
  EXPECT_EQ(PathBaseName("default/photos/"), "");
  EXPECT_EQ(PathBaseName("plain"), "plain");
}

TEST(Paths, NamesThatCannotBeObjectNames) {
  for (const std::string &name : std::vector<std::string>{"", ".", "..", "a/b", "/", std::string("a\0b", 3)})
    EXPECT_TRUE(IsUnsafeItemName(name)) << name;
  for (const std::string &name : std::vector<std::string>{"a", "...", ".hidden", "a b", "\xC3\xA9", "a\\b"})
    EXPECT_FALSE(IsUnsafeItemName(name)) << name;
}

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

TEST(LastModified, HttpDatesBecomeInterfaceTimesBeyond2038Too) {
  EXPECT_EQ(convert_last_modified_to_rfc3339("Thu, 01 Jan 2015 10:00:00 GMT"), "2015-01-01T10:00:00.000Z");
  EXPECT_EQ(convert_last_modified_to_rfc3339("Wed, 19 Jan 2050 03:14:08 GMT"), "2050-01-19T03:14:08.000Z");
  // Unreadable text gives the current time, still a well-formed text.
  const std::string now = convert_last_modified_to_rfc3339("no date at all");
  ASSERT_EQ(now.size(), 24u);
  EXPECT_EQ(now.substr(19), ".000Z");
}

}  // namespace
