// Cases on the library's exports: the export set, the module-level calls and
// the caller-buffer rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/kit/conformance/conformance_cases.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/memory_logger.h"

namespace conformance {
namespace {

// Symbols the sanitizer runtimes add to instrumented libraries.
bool IsToolSymbol(const std::string &name) {
  // Names starting with these prefixes are skipped by CheckExports, so an instrumented build does
  // not fail the check on extra exports.
  static const char *const prefixes[] = {"__asan", "__ubsan", "__lsan", "__sanitizer",
                                         "__odr_asan", "__tsan"};
  for (const char *p : prefixes)
    if (name.compare(0, strlen(p), p) == 0) return true;
  return false;
}

// Any byte the call writes stops matching kFill, which is how the checks see writes and their
// extent.
constexpr char kFill = static_cast<char>(0xAB);
// The first call gets 64 KiB so the real text fits and its length can be learnt.
constexpr unsigned kHostBuffer = 65536;

// Checks one text-returning call against the caller-buffer rule. `call` is
// int(char *buf, Len *len). With allowNotSupported a result of 6 passes.
template <typename Len, typename Call>
void CheckBufferRule(const char *what, Call call, bool allowNotSupported = false) {
  SCOPED_TRACE(what);
  std::string big(kHostBuffer, kFill);
  Len len = static_cast<Len>(kHostBuffer);
  // This first call learns the text and its length n; the later calls probe the lengths n and n +
  // 1.
  const int rc = call(&big[0], &len);
  if (allowNotSupported && rc == 6) return;
  ASSERT_EQ(0, rc);
  // When the length is still 65536 and the first byte is unchanged, nothing was written; the whole
  // buffer is then compared to confirm it.
  if (static_cast<unsigned>(len) == kHostBuffer && big[0] == kFill) {
    // The plug-in has no text to give and wrote nothing; nothing to fit.
    EXPECT_EQ(std::string(kHostBuffer, kFill), big) << "length untouched but buffer written";
    return;
  }
  ASSERT_GE(len, static_cast<Len>(0));
  const size_t n = static_cast<size_t>(len);
  // The returned length leaves out the zero: for "abc" len becomes 3, big[3] is '\0' and strlen
  // gives 3.
  ASSERT_LT(n, kHostBuffer) << "the length must become the text's length";
  ASSERT_EQ('\0', big[n]) << "the text must end with its zero";
  ASSERT_EQ(n, strlen(big.c_str())) << "the length must be the text's length";
  const std::string text = big.substr(0, n);

  // Exact fit: room for the text but not its zero.
  std::string exact(n + 16, kFill);
  // Given exactly n, such as 3 for "abc", the call must return 3 and leave all n + 16 bytes as
  // kFill.
  Len exactLen = static_cast<Len>(n);
  EXPECT_EQ(3, call(&exact[0], &exactLen)) << "text of " << n << " bytes in " << n;
  EXPECT_EQ(std::string(n + 16, kFill), exact) << "nothing may be written when it does not fit";

  // Text and zero fit exactly.
  std::string fit(n + 16, kFill);
  // Given n + 1, the call must succeed, set the length back to n and write exactly n + 1 bytes;
  // the 15 trailing kFill bytes catch writes past that.
  Len fitLen = static_cast<Len>(n + 1);
  EXPECT_EQ(0, call(&fit[0], &fitLen));
  EXPECT_EQ(static_cast<Len>(n), fitLen);
  EXPECT_EQ(text, fit.substr(0, n));
  EXPECT_EQ('\0', fit[n]);
  EXPECT_EQ(std::string(15, kFill), fit.substr(n + 1)) << "written beyond the given length";
}

}  // namespace

// Checks both ways: every name in PluginExportNames must be exported, and every export except
// sanitizer symbols must be in that list. A load failure is only recorded, so the symbol check
// still runs.
void CheckExports(const ConformanceOptions &o) {
  PluginExports e;
  std::string error;
  EXPECT_TRUE(LoadPlugin(o.soPath, &e, &error)) << error;

  std::vector<std::string> names;
  ASSERT_TRUE(ExportedSymbols(o.soPath, &names, &error)) << error;
  const auto &wanted = PluginExportNames();
  for (const auto &name : wanted)
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name))
        << name << " is not exported";
  for (const auto &name : names) {
    if (IsToolSymbol(name)) continue;
    EXPECT_NE(wanted.end(), std::find(wanted.begin(), wanted.end(), name))
        << "exports more than the eleven functions: " << name;
  }
}

void CheckModuleExports(const ConformanceOptions &o) {
  PluginExports e;
  ASSERT_TRUE(Load(o, &e));

  char *out = nullptr;
  // The returned text comes with FreeP to release it, and the same pointer is stored through out
  // when out is given.
  char *ids = e.GetSupportProtocol(&out);
  ASSERT_NE(nullptr, ids);
  EXPECT_EQ(ids, out) << "the text is also stored in the out pointer";
  const std::string text = ids;
  e.FreeP(ids);
  e.FreeP(nullptr);
  EXPECT_FALSE(text.empty());
  if (!o.protocolId.empty()) {
    EXPECT_EQ(o.protocolId, text);
  }
  // The ids are ';'-separated with no empty entry: "a;b" passes, while "a;;b", ";a" and "a;" fail.
  EXPECT_EQ(std::string::npos, text.find(";;")) << "empty protocol id in \"" << text << "\"";
  EXPECT_NE(';', text.front());
  EXPECT_NE(';', text.back());

  // A second call hands out a fresh copy.
  char *again = e.GetSupportProtocol(nullptr);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(text, again);
  e.FreeP(again);

  ASSERT_NE(nullptr, e.GetProtocolVersion());
  EXPECT_STREQ("1.0.0", e.GetProtocolVersion());

  // The int only supplies a non-null address; the plug-in must refuse null and accept it.
  int queue = 0;
  EXPECT_FALSE(e.BindAsyncQ(nullptr));
  EXPECT_TRUE(e.BindAsyncQ(&queue));
  e.UnbindAsyncQ();

  // Binding a second time after an unbind must succeed.
  MemoryLogger logger;
  EXPECT_TRUE(e.BindLogger(&logger));
  e.UnbindLogger();
  EXPECT_TRUE(e.BindLogger(&logger));
  e.UnbindLogger();

  const int auth = e.GetAuthType();
  EXPECT_TRUE(auth == AUTHTYPE_NONE || auth == AUTHTYPE_OAUTH1 || auth == AUTHTYPE_OAUTH2 ||
              auth == AUTHTYPE_FORM)
      << "GetAuthType gave " << auth;
}

void CheckCallerBuffers(const ConformanceOptions &o) {
  PluginExports e;
  ASSERT_TRUE(Load(o, &e));
  // GetOptFields alone may return 6. GetDisplayName takes an int length and the others unsigned,
  // hence the Len parameter.
  CheckBufferRule<unsigned>("GetAuthFields",
                            [&](char *b, unsigned *l) { return e.GetAuthFields(b, l); });
  CheckBufferRule<unsigned>(
      "GetOptFields", [&](char *b, unsigned *l) { return e.GetOptFields(b, l); }, true);

  RecordingManager manager;
  ProtocolPtr object = NewObject(e, o, manager);
  ASSERT_TRUE(object);
  CheckBufferRule<int>("GetDisplayName",
                       [&](char *b, int *l) { return object->GetDisplayName(b, l); });
  CheckBufferRule<unsigned>("GetRootId",
                            [&](char *b, unsigned *l) { return object->GetRootId(b, l); });

  // Null arguments are refused, never written through.
  int len = 512;
  EXPECT_NE(0, object->GetDisplayName(nullptr, &len));
  char buf[16];
  EXPECT_NE(0, object->GetDisplayName(buf, nullptr));
  EXPECT_NE(0, object->GetRootId(buf, nullptr));
}

}  // namespace conformance
