/*
 * Checks the text helpers. StringFormat handles output far longer than its format and gives an
 * empty string when vsnprintf fails. RegexSplit splits on a regex and SplitNonEmpty on a separator
 * string. FormatSizeText picks a 1024-based unit with two decimals. The UTF-8 helpers escape
 * invalid bytes as backslash-x hex and cut text only at the start of a character.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <string>

#include "common/format_size.h"
#include "common/text.h"
#include "common/utf8_text.h"

TEST(StringFormat, GrowsPastTwiceTheFormat) {
  const std::string longText(5000, 'x');
  EXPECT_EQ(StringFormat("<%s>", longText.c_str()), "<" + longText + ">");
  EXPECT_EQ(StringFormat("%d-%s", 42, "a"), "42-a");
  EXPECT_EQ(StringFormat("%s", ""), "");
}

TEST(StringFormat, UnrenderableFormatEndsInsteadOfLooping) {
  // A wide string that cannot be converted in the C locale makes vsnprintf fail.
  setlocale(LC_ALL, "C");
  const wchar_t bad[] = {0xD800, 0};
  EXPECT_EQ(StringFormat("%ls", bad), "");
}

TEST(RegexSplit, Pieces) {
  const std::regex slash("/");
  // RegexSplit keeps a leading empty piece and the empty piece between two adjacent separators,
  // but drops the one after a trailing separator; an empty input gives no pieces.
  EXPECT_EQ(RegexSplit("/from/auth", slash), (std::vector<std::string>{"", "from", "auth"}));
  EXPECT_EQ(RegexSplit("a//b/", slash), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(RegexSplit("plain", slash), (std::vector<std::string>{"plain"}));
  EXPECT_TRUE(RegexSplit("", slash).empty());
  EXPECT_EQ(RegexSplit("1.2.10", std::regex("\\.")), (std::vector<std::string>{"1", "2", "10"}));
}

TEST(SplitNonEmpty, DropsEmptyPieces) {
  EXPECT_EQ(SplitNonEmpty("/a//b/", "/"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitNonEmpty("213 x\r\n\r\n250 y", "\r\n"),
            (std::vector<std::string>{"213 x", "250 y"}));
  EXPECT_TRUE(SplitNonEmpty("//", "/").empty());
  EXPECT_TRUE(SplitNonEmpty("", "/").empty());
}

TEST(FormatSize, UnitsAndTwoDecimals) {
  struct Row {
    double value;
    const char *text;
  } rows[] = {
      {0, "0.00byte(s)"},        {500, "500.00byte(s)"},  {1023, "1023.00byte(s)"},
      {1024, "1.00KB"},          {1536, "1.50KB"},        {1048576, "1.00MB"},
      {5368709120.0, "5.00GB"},  {1125899906842624.0 * 2048, "2048.00PB"},
  };
  // Each unit is 1024 of the one below, so 1536 / 1024 = 1.5 gives 1.50KB and anything under 1024
  // stays in bytes; PB is the last unit, so 2048 PB is not carried any higher.
  for (const Row &r : rows) EXPECT_EQ(FormatSizeText(r.value).toStdString(), r.text) << r.value;
  EXPECT_EQ(FormatSize(static_cast<int64_t>(1536)).toStdString(), "1.50KB");
  EXPECT_EQ(FormatSize(static_cast<uint64_t>(1536)).toStdString(), "1.50KB");
}

TEST(Utf8Text, InvalidBytesAreEscapedAndValidTextKept) {
  struct Row {
    std::string text;
    std::string shown;
  } rows[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"bad\xff\xfe", "bad\\xff\\xfe"},
      {"caf\xe9.txt", "caf\\xe9.txt"},              // Latin-1
      {"\xc3", "\\xc3"},                             // cut sequence at the end
      {"\xc3(x", "\\xc3(x"},                         // cut sequence before ASCII
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // surrogate
      {"\xe2\x82\xe2\x82\xac", "\\xe2\\x82\xe2\x82\xac"},  // a cut sequence, then a whole one
  };
  for (const Row &row : rows) {
    EXPECT_EQ(EscapeInvalidUtf8(row.text), row.shown) << row.shown;
    // A text counts as valid UTF-8 exactly when escaping leaves it unchanged.
    EXPECT_EQ(IsValidUtf8(row.text), row.text == row.shown) << row.shown;
  }
}

// A text cut to a length keeps whole characters: the cut moves back to the
// start of the character it would split.
TEST(Utf8Text, ACutNeverSplitsACharacter) {
  const std::string text = "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a b é € 😀
  // The characters are 1, 1, 2, 3 and 4 bytes long, ending at offsets 1, 2, 4, 7 and 11; a limit
  // of 6 falls inside the euro sign, which spans bytes 4 to 6, so the cut moves back to 4.
  const struct {
    size_t max, kept;
  } rows[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 4}, {7, 7}, {10, 7}, {11, 11}, {50, 11}};
  for (const auto &row : rows) {
    EXPECT_EQ(WholeCharactersIn(text, row.max), row.kept) << row.max;
    EXPECT_TRUE(IsValidUtf8(text.substr(0, WholeCharactersIn(text, row.max)))) << row.max;
  }
}
