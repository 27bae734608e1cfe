// Whole runs through the real loader, engine and ftp and local-folder
// plug-ins where the user's folders are named as the folder the ftp
// plug-in makes for a moment to see how a server stores odd names
// ("qf-name-probe-<16 hex>", and pure-ftpd's "_qf-name-probe-<16 hex>"):
// what holds anything, or is a link, is the user's, listed, copied and
// written into as any folder, and no run moves or removes it (nor an empty
// one of that name, which nothing shows a run of ours made); a download
// changes nothing on the server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugins/ftp/temporary_names.h"
#include "tests/engine/old_ftpd_sync.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"

namespace {

// The user's items below "u": a folder of the check's name holding files,
// one of pure-ftpd's form holding a file, an empty one of the check's name,
// and a file beside them.
const std::map<std::string, std::string> kUsersItems = {
    {"u/normal.txt", "normal"},
    {"u/qf-name-probe-0123456789abcdef/f1.txt", "one"},
    {"u/qf-name-probe-0123456789abcdef/deep/f2.txt", "two"},
    {"u/_qf-name-probe-fedcba9876543210/g.txt", "g"},
    {"u/qf-name-probe-00112233445566aa/", ""}};

// The folders of the check's form (any form) below `root` on disk.
std::vector<std::string> CheckFormsBelow(const std::string &root) {
  std::vector<std::string> found;
  std::error_code none;
  for (auto it = std::filesystem::recursive_directory_iterator(root, none);
       it != std::filesystem::recursive_directory_iterator(); it.increment(none)) {
    if (ftp::IsNameProbeForm(it->path().filename().string()))
      found.push_back(it->path().string());
  }
  return found;
}

class AFolderNamedAsTheNameCheck : public OldFtpdSync {
 protected:
  // The user's items, their folders two days old.
  void PutUsersItems() {
    Put(kUsersItems);
    const time_t when = time(nullptr) - 2 * 86400;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    for (const char *folder :
         {"u/qf-name-probe-0123456789abcdef/deep", "u/qf-name-probe-0123456789abcdef",
          "u/_qf-name-probe-fedcba9876543210", "u/qf-name-probe-00112233445566aa"})
      ASSERT_EQ(0, utimensat(AT_FDCWD, (disk + "/" + folder).c_str(), times, 0)) << folder;
    serverBefore = Held(disk);
    formsBefore = CheckFormsBelow(server->home());
  }
  // The server still holds the user's items where they were, and no other
  // folder of the check's form stands anywhere in the account's home.
  void ExpectUsersItemsInPlace() {
    const std::map<std::string, std::string> now = Held(disk);
    for (const auto &[path, bytes] : serverBefore) {
      const auto found = now.find(path);
      EXPECT_TRUE(found != now.end() && found->second == bytes) << path << " moved or changed";
    }
    EXPECT_EQ(formsBefore, CheckFormsBelow(server->home()));
  }

  std::map<std::string, std::string> serverBefore;
  std::vector<std::string> formsBefore;
};

// A download of "u" brings down the folders that hold files, with their
// files, twice over with no row, and changes nothing on the server: the
// empty one stays there (not brought down: a run's check looks so).
TEST_P(AFolderNamedAsTheNameCheck, ComesDownWithWhatItHoldsAndStaysInPlace) {
  PutUsersItems();
  const std::string local = dir / "down";
  ExpectCopiedOnce(Down("/u", local), 4);
  const std::map<std::string, std::string> expected = {
      {"normal.txt", "normal"},
      {"qf-name-probe-0123456789abcdef/", ""},
      {"qf-name-probe-0123456789abcdef/f1.txt", "one"},
      {"qf-name-probe-0123456789abcdef/deep/", ""},
      {"qf-name-probe-0123456789abcdef/deep/f2.txt", "two"},
      {"_qf-name-probe-fedcba9876543210/", ""},
      {"_qf-name-probe-fedcba9876543210/g.txt", "g"}};
  EXPECT_EQ(expected, Held(local));
  EXPECT_EQ(serverBefore, Held(disk)) << "the download changed the server";
  EXPECT_EQ(formsBefore, CheckFormsBelow(server->home()));
}

// An upload into the user's folder of the check's name: a new file goes
// into it; "t " (which needs the check, made inside that folder) goes up
// where the server keeps the blank, and is a row saying so where it does
// not (pure-ftpd), never one saying a folder of ours could not be removed.
// The user's items stay, and the check leaves nothing.
TEST_P(AFolderNamedAsTheNameCheck, TakesUploadsAsAnyFolder) {
  PutUsersItems();
  const std::string local = dir / "up";
  WriteFiles(local, {{"qf-name-probe-0123456789abcdef/new.txt", "new"},
                     {"qf-name-probe-0123456789abcdef/t ", "tee"}});
  const auto up = Up(local, "/u");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    RowRecorder rows;
    const RunResult result = RunEngine(up, window, services, &rows);
    ASSERT_EQ(0, result.run);
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
    for (const std::string &reason : rows.Reasons())
      EXPECT_NE(std::string::npos, reason.find("the server does not keep this name")) << reason;
    EXPECT_EQ("new", ReadFile(disk + "/u/qf-name-probe-0123456789abcdef/new.txt"));
    // pure-ftpd stores a blank at the end of a name as "_".
    if (std::string(GetParam()) == "pure-ftpd")
      EXPECT_EQ(1u, rows.Reasons().size());
    else
      EXPECT_EQ("tee", ReadFile(disk + "/u/qf-name-probe-0123456789abcdef/t "));
    ExpectUsersItemsInPlace();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, AFolderNamedAsTheNameCheck,
                         ::testing::Values("vsftpd", "pure-ftpd"), ServerParamName);

// A folder of the check's name holding only a link that leads nowhere,
// which proftpd's MLSD leaves out (LIST -a shows it): the user's all the
// same. A download brings the folder down, with no row; an upload goes
// into it; the link stays where it was.
class AFolderOfTheCheckNameHoldingADanglingLink : public OldFtpdSync {};

TEST_P(AFolderOfTheCheckNameHoldingADanglingLink, IsTheUsersComesDownAndTakesUploads) {
  Put({{"u/normal.txt", "normal"}, {"u/qf-name-probe-0123456789abcdef/", ""}});
  const std::string link = disk + "/u/qf-name-probe-0123456789abcdef/gone";
  std::filesystem::create_symlink("nowhere", link);
  ASSERT_EQ(0, lchown(link.c_str(), server->account().uid, server->account().gid));
  const std::string down = dir / "down";
  MakeFolder(down);
  const auto profile = MakeProfile(ftp, pebblefold, Settings(Side("/u"), SideJson("pebblefold", down)));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first download" : "second download");
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(0, result.run);
    // The link itself is a row of its own where a listing shows it (it
    // leads nowhere); the folder is none.
    for (const RowRecorder::Row &row : rows.Rows())
      EXPECT_TRUE(row.path.endsWith("/gone")) << row.path.toStdString() << " : "
                                              << row.reason.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(down + "/qf-name-probe-0123456789abcdef"))
        << "the user's folder did not come down";
    EXPECT_EQ("normal", ReadFile(down + "/normal.txt"));
  }
  const std::string up = dir / "up";
  WriteFiles(up, {{"qf-name-probe-0123456789abcdef/new.txt", "new"}});
  RowRecorder rows;
  const RunResult result = RunEngine(Up(up, "/u"), window, services, &rows);
  ASSERT_EQ(0, result.run);
  EXPECT_TRUE(result.outcome.Success()) << testing::PrintToString(rows.Reasons());
  EXPECT_EQ("new", ReadFile(disk + "/u/qf-name-probe-0123456789abcdef/new.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the user's link was moved or removed";
}

INSTANTIATE_TEST_SUITE_P(Servers, AFolderOfTheCheckNameHoldingADanglingLink,
                         ::testing::Values("proftpd", "pure-ftpd", "vsftpd"), ServerParamName);

// A link named as the check's folder, to a folder holding a file, on a
// server that lists links as links (LIST) or as what they lead to (MLSD):
// a download brings it down as that folder, and it stays where it was.
class ALinkNamedAsTheNameCheck : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    ftp = registry.Find(kFtpIds);
    ASSERT_TRUE(pebblefold && ftp) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *ftp = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
};

TEST_P(ALinkNamedAsTheNameCheck, ComesDownAsItsFolderAndStaysInPlace) {
  FakeFtpServer::Options options;
  options.mlsd = GetParam();
  options.mlsdFollowsLinks = true;
  FakeFtpServer server(options);
  for (const char *folder : {"/t", "/t/u", "/t/real"}) server.PutFolder(folder);
  server.PutFile("/t/u/normal.txt", "normal");
  server.PutFile("/t/real/f.txt", "through the link");
  server.PutLink("/t/u/qf-name-probe-0123456789abcdef", "../real");
  const std::vector<std::string> rootBefore = server.Names("/");
  const std::string local = dir / "down";
  MakeFolder(local);
  const auto profile = MakeProfile(
      ftp, pebblefold,
      "{\"name\":\"fake link\",\"from\":" +
          SideJson(kFtpIds, "/t/u", "", FtpAuth(server.Url(), "tester", "secret")) +
          ",\"to\":" + SideJson("pebblefold", local) +
          ",\"strategy\":{\"burst\":false,\"thread\":1},\"time\":{\"type\":\"manual\"}}");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(0, result.run);
    EXPECT_TRUE(result.outcome.Success());
    EXPECT_EQ(std::vector<std::string>(), rows.Reasons());
    EXPECT_EQ(run == 0 ? 2u : 0u, result.outcome.files);
    const std::map<std::string, std::string> expected = {
        {"normal.txt", "normal"},
        {"qf-name-probe-0123456789abcdef/", ""},
        {"qf-name-probe-0123456789abcdef/f.txt", "through the link"}};
    EXPECT_EQ(expected, Held(local));
    const std::vector<std::string> inU = server.Names("/t/u");
    EXPECT_NE(inU.end(), std::find(inU.begin(), inU.end(), "qf-name-probe-0123456789abcdef"))
        << "the link was moved away";
    EXPECT_EQ(rootBefore, server.Names("/"));
    EXPECT_EQ(0, server.CountCommands("RNFR"));
    EXPECT_EQ(0, server.CountCommands("RMD"));
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, ALinkNamedAsTheNameCheck, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Mlsd" : "ListOnly");
                         });

}  // namespace
