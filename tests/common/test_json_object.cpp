/*
 * Tests JsonObject: parse failures thrown as AERROR codes, slash-separated path lookup, and sorted
 * compact output ending in a line feed. It also covers the difference between owners, which hold a
 * document, and views, which write into the document they came from. Wide-string conversion,
 * removals, appends and 64-bit integer reading are checked as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/aerror.h"
#include "common/json_object.h"

namespace {

// Returns the AERROR code that f throws, or -1 when nothing is thrown; exceptions of other types
// pass through.
int ThrownCode(const std::function<void()> &f) {
  try {
    f();
  } catch (AERROR e) {
    return e;
  }
  return -1;
}

}  // namespace

TEST(JsonObject, ParseFailuresThrow6001ButNullTextDoesNot) {
  EXPECT_EQ(ThrownCode([] { JsonObject j(""); }), JSON_PARSE_FAILED);
  EXPECT_EQ(ThrownCode([] { JsonObject j("{\"a\":"); }), JSON_PARSE_FAILED);
  // A length of 3 limits parsing to {"a, which is incomplete.
  EXPECT_EQ(ThrownCode([] { JsonObject j("{\"a\":1}xx", 3); }), JSON_PARSE_FAILED);
  // A null pointer yields an invalid object instead of throwing, unlike the empty text above.
  JsonObject null(static_cast<const char *>(nullptr));
  EXPECT_FALSE(null.IsValid());
  // A buffer is read to its length, no terminating zero needed.
  const char buf[] = {'{', '"', 'k', '"', ':', '2', '}', 'X'};
  // Length 7 ends at the closing brace, leaving the trailing X unread.
  EXPECT_EQ(JsonObject(buf, 7).Get("/k").AsInt(), 2);
}

TEST(JsonObject, DeepNestingIsRefusedNotACrash) {
  std::string deep(100000, '[');
  EXPECT_EQ(ThrownCode([&] { JsonObject j(deep.c_str()); }), JSON_PARSE_FAILED);
}

TEST(JsonObject, PathLookup) {
  JsonObject doc("{\"a\":{\"b\":1},\"arr\":[10,20],\"0\":\"zero\"}");
  EXPECT_TRUE(doc.Has("/a/b"));
  // Empty pieces between slashes are skipped, so this path finds the same node as /a/b.
  EXPECT_TRUE(doc.Has("a//b/"));
  EXPECT_EQ(doc.Get("/a/b").AsInt(), 1);
  EXPECT_FALSE(doc.Has("/a/c"));
  // Get throws ACCESS_VIOLATION for a missing path, where Has answers false.
  EXPECT_EQ(ThrownCode([&] { doc.Get("/a/c"); }), ACCESS_VIOLATION);
  EXPECT_FALSE(doc.Get("/a").Has("c")) << "Get never creates members";
  EXPECT_TRUE(doc.Has(""));
  EXPECT_TRUE(doc.Has("/"));
  JsonObject arr = doc.Get("/arr");
  EXPECT_TRUE(arr.IsArray());
  EXPECT_EQ(arr[1].AsInt(), 20);
  EXPECT_EQ(doc.Get("/0").AsString(), "zero") << "pieces are member names, not indexes";
}

TEST(JsonObject, WritesSortedCompactTextWithLineFeed) {
  EXPECT_EQ(JsonObject().ToString(), "{}\n");
  JsonObject j;
  j.Set("zeta", 1);
  j.Set("alpha", std::string("x"));
  j.Set("mid", true);
  // Insertion order differs from output order: members print sorted by name, and the largest
  // uint64 and an int64 beyond 32 bits print exactly.
  j.Set("big", static_cast<uint64_t>(18446744073709551615ull));
  j.Set("neg", static_cast<int64_t>(-5000000000LL));
  EXPECT_EQ(j.ToString(),
            "{\"alpha\":\"x\",\"big\":18446744073709551615,\"mid\":true,\"neg\":-5000000000,"
            "\"zeta\":1}\n");
  EXPECT_EQ(j.GetMemberNames(), (std::vector<std::string>{"alpha", "big", "mid", "neg", "zeta"}));
}

TEST(JsonObject, ViewsWriteIntoTheirDocumentCopiesOfOwnersDoNot) {
  JsonObject doc("{\"from\":{\"auth\":\"old\"}}");
  JsonObject view = doc.Get("/from");
  // A copy of a view is still a view, so its write reaches doc.
  JsonObject viewCopy(view);
  viewCopy.Set("auth", std::string("new"));
  EXPECT_EQ(doc.Get("/from/auth").AsString(), "new");

  JsonObject owner(doc);
  // A copy of an owner holds its own document, so this change stays out of doc.
  owner.Get("/from").Set("auth", std::string("changed"));
  EXPECT_EQ(doc.Get("/from/auth").AsString(), "new");

  // Assigning to a view replaces the node it designates.
  JsonObject replacement("{\"auth\":\"replaced\",\"conf\":{}}");
  JsonObject target = doc["from"];
  // Assigning through a view made by operator[] replaces that node inside doc.
  target = replacement.View();
  EXPECT_EQ(doc.Get("/from/auth").AsString(), "replaced");
  doc["from"]["auth"] = std::string("text");
  EXPECT_EQ(doc.Get("/from/auth").AsString(), "text");
}

TEST(JsonObject, NullDocumentOwnerCopiesSafely) {
  JsonObject *source = new JsonObject(static_cast<const char *>(nullptr));
  EXPECT_TRUE(source->IsOwner());
  JsonObject copy(*source);
  delete source;  // the copy must not point into the destroyed document
  copy.Set("a", 1);
  EXPECT_EQ(copy.ToString(), "{\"a\":1}\n");
  JsonObject assigned;
  JsonObject nullDoc(static_cast<const char *>(nullptr));
  assigned = nullDoc;
  EXPECT_TRUE(assigned.IsOwner());
  EXPECT_FALSE(assigned.IsValid());
}

TEST(JsonObject, ChangesAndRemovals) {
  JsonObject j;
  j.Set("w", std::wstring(L"Gr\u00fc\u00dfe \u6771"));
  // The wide text is stored as UTF-8, and AsWString converts it back.
  EXPECT_EQ(j.Get("/w").AsString(), "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1");
  EXPECT_EQ(j.Get("/w").AsWString(), std::wstring(L"Gr\u00fc\u00dfe \u6771"));
  const std::string before = j.ToString();
  EXPECT_FALSE(j.RemoveMember("missing"));
  EXPECT_EQ(j.ToString(), before);
  EXPECT_TRUE(j.RemoveMember("w"));

  JsonObject list("[1,2,3]");
  EXPECT_TRUE(list.RemoveIndex(0));
  // An index past the end is refused; removing index 0 has shifted the rest down.
  EXPECT_FALSE(list.RemoveIndex(5));
  EXPECT_EQ(list.ToString(), "[2,3]\n");
  JsonObject arr(static_cast<const char *>(nullptr));
  // Appending to a null document makes it an array.
  arr.Append(std::string("a"));
  arr.Append(JsonObject("{\"b\":1}"));
  EXPECT_EQ(arr.ToString(), "[\"a\",{\"b\":1}]\n");
  EXPECT_EQ(arr.Size(), 2u);
}

TEST(JsonObject, IntegerReadersGoThrough64Bits) {
  JsonObject j("{\"big\":4294967297,\"neg\":-1}");
  EXPECT_EQ(j.Get("/big").AsInt64(), 4294967297LL);
  // 4294967297 is 2^32 + 1, whose low 32 bits are 1.
  EXPECT_EQ(j.Get("/big").AsInt(), 1) << "low 32 bits, no range exception";
  EXPECT_EQ(j.Get("/neg").AsInt(), -1);
}

TEST(JsonObject, TypeErrorsAreJsoncppExceptionsNotAerror) {
  JsonObject j("{\"s\":\"text\"}");
  // A type mismatch throws a std::exception rather than AERROR, so ThrownCode would not catch it.
  EXPECT_THROW(j.Get("/s").AsInt64(), std::exception);
}
