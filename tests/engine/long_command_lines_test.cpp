// Whole runs through the real loader, engine and the ftp and local-folder
// plug-ins against GNU inetutils ftpd, which reads a command line of 511
// bytes or more as several and answers each piece "500 '...': command not
// recognized": trees of 200-byte names five levels deep, one name down the
// chain or names that differ, coming down and going up. The first folder
// whose command line is too long for the server is a row in the server's
// own words (its answer to that line) with the items below it; every file
// above it comes down (goes up) byte for byte, nothing of the server's
// other answers is ever read as the answer to another command, and the
// next run says the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/old_ftpd_sync.h"

namespace {

// A file "f.txt" at the top and in each of five levels of 200-byte names:
// one name all the way down, or a name of its own for each level.
std::map<std::string, std::string> Chain(bool oneName) {
  std::map<std::string, std::string> files = {{"f.txt", "level 0"}};
  std::string path;
  for (int level = 1; level <= 5; ++level) {
    path += std::string(200, oneName ? 'n' : static_cast<char>('a' + level)) + "/";
    files[path + "f.txt"] = "level " + std::to_string(level);
  }
  return files;
}

// The folders a path ("/a/b" or "a/b/f.txt") goes through, its last name
// included for a folder's row path.
size_t Folders(const std::string &path) {
  size_t names = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '/' && i + 1 < path.size()) ++names;
  return names;
}

using ALongCommandLine = OldFtpdSync;

TEST_P(ALongCommandLine, IsTheServersRefusalAndEverythingAboveItComes) {
  struct Case {
    const char *what;
    bool oneName;
    bool down;
  };
  const Case cases[] = {{"one name, down", true, true},
                        {"names that differ, down", false, true},
                        {"one name, up", true, false}};
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string top = "c" + std::to_string(++number);
    const std::map<std::string, std::string> files = Chain(c.oneName);
    std::string target;
    std::shared_ptr<_SYNCOBJ> profile;
    if (c.down) {
      std::map<std::string, std::string> held;
      for (const auto &[path, bytes] : files) held[top + "/" + path] = bytes;
      Put(held);
      target = dir / top;
      profile = Down("/" + top, target);
    } else {
      Put({{top + "/", ""}});
      const std::string source = dir / top;
      WriteFiles(source, files);
      target = disk + "/" + top;
      profile = Up(source, "/" + top);
    }
    std::vector<std::string> firstRows;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "second run");
      RowRecorder rows;
      const auto start = std::chrono::steady_clock::now();
      const RunResult result = RunEngine(profile, window, services, &rows);
      std::printf("%s, run %d: %.1f s\n", c.what, run + 1,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      ASSERT_EQ(0, result.run);
      EXPECT_FALSE(result.outcome.Success());
      EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
      // The rows: the first folder too long for the server, and what is
      // below it, each in the server's own words.
      std::string refused;
      std::vector<std::string> reasons;
      for (const RowRecorder::Row &row : rows.Rows()) {
        const std::string path = row.path.toStdString();
        const std::string reason = row.reason.toStdString();
        reasons.push_back(reason);
        // "Folder cannot be listed : 500 'LIST -a <the line's first 511 bytes>"
        EXPECT_NE(std::string::npos, reason.find(": 500 '")) << reason;
        if (refused.empty() || path.size() < refused.size()) refused = path;
      }
      ASSERT_FALSE(refused.empty()) << "no folder was too long for the server";
      for (const RowRecorder::Row &row : rows.Rows())
        EXPECT_EQ(0u, row.path.toStdString().rfind(refused, 0)) << "a row outside " << refused;
      const size_t depth = Folders(refused);
      EXPECT_GE(depth, 2u) << "the levels above the long one come";
      // Every file above that folder is there whole; nothing below it is.
      size_t above = 0;
      for (const auto &[path, bytes] : files) {
        const bool comes = Folders(path) < depth;
        above += comes ? 1 : 0;
        const std::string held = target + "/" + path;
        EXPECT_EQ(comes, std::filesystem::exists(held)) << path.size() << " bytes: " << path;
        if (comes) {
          EXPECT_EQ(bytes, ReadFile(held)) << path;
        }
      }
      EXPECT_EQ(run == 0 ? above : 0u, result.outcome.copied);
      if (run == 0) {
        firstRows = reasons;
      } else {
        EXPECT_EQ(firstRows.size(), reasons.size()) << "the next run says the same";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ALongCommandLine, ::testing::Values("inetutils"),
                         ServerParamName);

}  // namespace
