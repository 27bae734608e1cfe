// The conformance suite itself: its symbol reader, and that a plug-in it
// cannot load fails every case instead of passing it.
#include <dlfcn.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/kit/conformance/conformance_cases.h"
#include "tests/kit/conformance/plugin_library.h"
#include "tests/kit/temp_dir.h"

namespace {

// Linear search; the symbol lists are small enough that sorting them first is not needed.
bool Has(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TEST(ConformanceSuite, SymbolReaderSeesALibrarysExports) {
  Dl_info info{};
  // dladdr on fopen's address names the loaded C library file, which gives a real ELF file whose
  // exports are known.
  ASSERT_NE(0, dladdr(reinterpret_cast<void *>(&fopen), &info));
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(ExportedSymbols(info.dli_fname, &names, &error)) << error;
  EXPECT_TRUE(Has(names, "fopen"));
  EXPECT_TRUE(Has(names, "malloc"));
  EXPECT_FALSE(Has(names, "dlopen_without_such_symbol"));
  // An ELF symbol table starts with an entry that has an empty name, and the reader must leave it
  // out.
  EXPECT_FALSE(Has(names, "")) << "the null symbol is not an export";
}

TEST(ConformanceSuite, SymbolReaderRefusesWhatIsNoElfFile) {
  TempDir dir;
  const std::string path = dir / "not-a-library.so";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  // The file begins with the ELF magic bytes but ends right after them, so the reader has to
  // detect the short file instead of reading past its end.
  fputs("\x7f" "ELF but cut short", f);
  fclose(f);
  std::vector<std::string> names;
  std::string error;
  EXPECT_FALSE(ExportedSymbols(path, &names, &error));
  EXPECT_FALSE(error.empty());
  // A path that does not exist is refused as well.
  EXPECT_FALSE(ExportedSymbols(dir / "absent.so", &names, &error));
}

TEST(ConformanceSuite, EveryCaseFailsForALibraryThatDoesNotLoad) {
  ConformanceOptions o;
  o.name = "Broken";
  o.soPath = "/nonexistent/libbroken.so";
  o.identity = "broken.dll_1.0.0.0";
  o.writableFolder = "/";
  o.rootId = "/";
  for (const auto &c : conformance::AllCases()) {
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      // While the reporter is in scope, failures raised by the case are recorded in results
      // instead of failing this test.
      c.fn(o);
    }
    bool failed = false;
    // A single failed part is enough; a case that records no failure at all counts as having
    // passed.
    for (int i = 0; i < results.size(); ++i) failed |= results.GetTestPartResult(i).failed();
    EXPECT_TRUE(failed) << c.name << " passed for a library that does not load";
  }
}
