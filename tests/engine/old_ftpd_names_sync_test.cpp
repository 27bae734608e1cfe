// Whole runs through the real loader, engine and ftp and local-folder
// plug-ins against FTP servers that list names as they are, for names a run
// cannot reach as they show:
// - on servers without UTF8 in FEAT, a folder name that two folders show
//   (one in Latin-1, one in UTF-8): nothing goes into either, each thing
//   not written a row; with "Local charset" the files go into the folder
//   that setting names, the other untouched;
// - files named by a line break alone (LF, CR) or beginning with one,
//   beside a plain "x", and a folder named so: "x" comes down, each of the
//   others is a row of its own, run after run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/old_ftpd_sync.h"

namespace {

// The twin folders of one name, "café" in Latin-1 and in UTF-8, each with
// an "in.txt" of its own.
const std::map<std::string, std::string> kTwinFolders = {
    {"caf\xe9/in.txt", "FOREIGN latin1"}, {"caf\xc3\xa9/in.txt", "server utf-8"}};

// The local "café" with "in.txt" changed, a new file and a new folder.
const std::map<std::string, std::string> kLocalCafe = {
    {"caf\xc3\xa9/in.txt", "LOCAL new"},
    {"caf\xc3\xa9/new.txt", "new"},
    {"caf\xc3\xa9/sub/deep.txt", "deep"}};

// Up into the folder holding both twins: no file is written, no folder
// made, in either twin; every run is no success, and each thing not written
// is a row saying that two items show the folder's name.
using AFolderNameTwoItemsShow = OldFtpdSync;

TEST_P(AFolderNameTwoItemsShow, TakesNoWriteUnderIt) {
  Put(kTwinFolders);
  const std::map<std::string, std::string> before = Held(disk);
  const std::string local = dir / "twins up";
  WriteFiles(local, kLocalCafe);
  const auto up = Up(local, "");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    const std::vector<std::string> reasons = FailedRunReasons(up, 0);
    EXPECT_FALSE(reasons.empty());
    for (const std::string &reason : reasons)
      EXPECT_NE(std::string::npos, reason.find("two items")) << reason;
    EXPECT_EQ(before, Held(disk)) << "nothing written on the server";
  }
}

// With "Local charset" the local "café" is the Latin-1 folder: the files
// go there, and the UTF-8 one keeps its file.
TEST_P(AFolderNameTwoItemsShow, GoesWhereTheLocalCharsetSays) {
  Put(kTwinFolders);
  const std::string local = dir / "local charset up";
  WriteFiles(local, kLocalCafe);
  const auto up =
      MakeProfile(pebblefold, ftp, Settings(SideJson("pebblefold", local), LocalCharsetSide()));
  const RunResult result = RunEngine(up, window, services);
  ASSERT_EQ(0, result.run);
  EXPECT_TRUE(result.outcome.Success()) << "failed " << result.outcome.failed << ", problems "
                                        << result.outcome.problems;
  EXPECT_EQ("LOCAL new", ReadFile(disk + "/caf\xe9/in.txt"));
  EXPECT_EQ("new", ReadFile(disk + "/caf\xe9/new.txt"));
  EXPECT_EQ("deep", ReadFile(disk + "/caf\xe9/sub/deep.txt"));
  EXPECT_EQ("server utf-8", ReadFile(disk + "/caf\xc3\xa9/in.txt"));
  EXPECT_FALSE(std::filesystem::exists(disk + "/caf\xc3\xa9/new.txt"));
}

INSTANTIATE_TEST_SUITE_P(Servers, AFolderNameTwoItemsShow,
                         ::testing::Values("inetutils", "vsftpd", "linux-ftpd"), ServerParamName);

// Beside a file "x": items named by a line break alone or beginning with
// one, which reach the plug-in as an entry line that ends where its name
// begins (LIST and proftpd's MLSD alike; pure-ftpd lists no such name).
// "x" comes down once; each other item is a row of its own saying its name
// holds a line break, on every run, and no run is a success.
using ANameOfALineBreak = OldFtpdSync;

TEST_P(ANameOfALineBreak, IsARowOfItsOwn) {
  const struct {
    const char *what;
    std::map<std::string, std::string> odd;  // beside "x"; "<name>/" a folder
  } cases[] = {
      {"an LF and a CR", {{"\n", "lf"}, {"\r", "cr"}}},
      {"an LF, a CR and both", {{"\n", "lf"}, {"\r", "cr"}, {"\r\n", "crlf"}}},
      {"a name beginning with an LF", {{"\nlater.txt", "later"}}},
      {"a folder named by a CR", {{"\r/in.txt", "in"}}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = "case" + std::to_string(++n);
    std::map<std::string, std::string> onServer = {{sub + "/x", "the file x"}};
    for (const auto &[path, bytes] : c.odd) onServer[sub + "/" + path] = bytes;
    Put(onServer);
    const std::string back = dir / sub;
    const auto down = Down("/" + sub, back);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "second run");
      const std::vector<std::string> reasons = FailedRunReasons(down, run == 0 ? 1u : 0u);
      EXPECT_EQ(c.odd.size(), reasons.size()) << testing::PrintToString(reasons);
      for (const std::string &reason : reasons)
        EXPECT_NE(std::string::npos, reason.find("line break")) << reason;
    }
    // (The engine makes a folder before it lists it, so the folder whose
    // listing is refused may stay behind empty.)
    std::map<std::string, std::string> files = Held(back);
    for (auto entry = files.begin(); entry != files.end();)
      entry = entry->first.back() == '/' ? files.erase(entry) : std::next(entry);
    EXPECT_EQ((std::map<std::string, std::string>{{"x", "the file x"}}), files);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ANameOfALineBreak,
                         ::testing::Values("inetutils", "vsftpd", "linux-ftpd", "proftpd"),
                         ServerParamName);

}  // namespace
