// The plug-in against real servers that read some paths otherwise than as
// they stand:
// - proftpd as Debian ships it, which does not lock its users into their
//   home folder ("/" is the machine's root): the top of its address is the
//   login folder for every command, and the shared conformance suite holds
//   there;
// - proftpd (locked in or not) reads a leading "~/" as the login folder, so
//   a folder named "~" at the top is listed as itself, on every server;
// - GNU inetutils ftpd and linux-ftpd hand LIST's argument to "ls" through
//   glob(3), where "\" quotes the next character: a folder named "a\b"
//   beside "ab" (or alone) is listed as itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

// Files (path below `disk` -> content; a path ending in "/" a folder) put
// on a server's disk and given to its account.
void PutOnDisk(FtpServerBase *server, const std::string &disk,
               const std::map<std::string, std::string> &items) {
  std::filesystem::create_directories(disk);
  for (const auto &[path, content] : items) {
    const std::filesystem::path full = disk + "/" + path;
    if (path.back() == '/') {
      std::filesystem::create_directories(full);
      continue;
    }
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }
  ASSERT_TRUE(GiveToAccount(disk, server->account()));
}

ProtocolHolder SignIn(FtpServerBase *server, const std::string &path = "") {
  ProtocolHolder o = NewFtpObject(false);
  EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url() + path, server->account().name,
                                           server->account().password)
                                       .c_str()));
  return o;
}

class LoginFolderServer : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the FTP servers are started as root only";
    server = SharedFtpServerNamed(GetParam());
    ASSERT_NE(server, nullptr);
  }

  FtpServerBase *server = nullptr;
};

// --- The top of proftpd without its jail ---

using UnjailedTop = LoginFolderServer;

// The top lists the login folder's own entries (never the machine's "/"),
// a folder one below it is found as the sync folder, and a folder made at
// the top is found where it was made.
TEST_P(UnjailedTop, IsTheLoginFolder) {
  const std::string docs = "docs-" + conformance::UniqueName("top").substr(0, 8);
  PutOnDisk(server, server->home(), {{docs + "/in.txt", "in docs"}, {"top-file.txt", "top"}});
  ProtocolHolder o = SignIn(server);
  const Listed top = List(o.get(), "");
  ASSERT_EQ(0, top.result) << top.reason;
  std::vector<std::string> expected;
  for (const auto &entry : std::filesystem::directory_iterator(server->home()))
    expected.push_back(entry.path().filename().string());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names = top.names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(expected, names);

  ProtocolHolder fresh = SignIn(server);
  _FS_FILE_V2 folder;
  folder.attr = 2;
  conformance::Extra extra(fresh.get());
  EXPECT_EQ(0, fresh->GetFileInfo(("/" + docs).c_str(), &folder, &extra)) << extra.Text();
  EXPECT_EQ(2u, folder.attr);
  EXPECT_EQ(std::vector<std::string>{"in.txt"}, List(fresh.get(), "/" + docs).names);

  _FS_FILE_V2 made;
  made.filename = conformance::UniqueName("made");
  conformance::Extra madeExtra(fresh.get());
  EXPECT_EQ(0, fresh->CreateDirectoryW("", &made, &madeExtra)) << madeExtra.Text();
  EXPECT_TRUE(std::filesystem::is_directory(server->home() + "/" + made.filename));
}

INSTANTIATE_TEST_SUITE_P(Servers, UnjailedTop, ::testing::Values("proftpd-unjailed"),
                         ServerParamName);

// --- A folder named "~" at the top ---

using TildeAtTheTop = LoginFolderServer;

// "~/<x>/t.txt" beside "<x>/r.txt": the folder "~" and its "<x>" list
// their own entries, its file reads its own bytes, and what is written into
// it lands there.
TEST_P(TildeAtTheTop, IsListedAndReadAsItself) {
  const std::string other = conformance::UniqueName("other");
  PutOnDisk(server, server->home(),
            {{"~/" + other + "/t.txt", "tilde's own"}, {other + "/r.txt", "the top's"}});
  ProtocolHolder o = SignIn(server);
  const Listed inside = List(o.get(), "/~/" + other);
  EXPECT_EQ(0, inside.result) << inside.reason;
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, inside.names);
  const Listed tilde = List(o.get(), "/~");
  EXPECT_EQ(0, tilde.result) << tilde.reason;
  EXPECT_NE(tilde.names.end(), std::find(tilde.names.begin(), tilde.names.end(), other));
  _FS_FILE_V2 folder;
  folder.attr = 2;
  EXPECT_EQ(0, o->GetFileInfo(("/~/" + other).c_str(), &folder, nullptr));
  std::string bytes;
  EXPECT_EQ(0, conformance::ReadBytes(o.get(), "/~/" + other + "/t.txt", 0, 11, &bytes));
  EXPECT_EQ("tilde's own", bytes);
  // Written into the folder "~", never into the top's own.
  _FS_FILE_V2 made;
  made.filename = "new";
  conformance::Extra extra(o.get());
  EXPECT_EQ(0, o->CreateDirectoryW(("/~/" + other).c_str(), &made, &extra)) << extra.Text();
  _FS_FILE_V2 up;
  EXPECT_EQ(0, conformance::UploadBytes(o.get(), "/~/" + other + "/new", "n.txt", "new", &up));
  EXPECT_EQ(std::vector<std::string>{"n.txt"}, List(o.get(), "/~/" + other + "/new").names);
  EXPECT_TRUE(std::filesystem::exists(server->home() + "/~/" + other + "/new/n.txt"));
  EXPECT_FALSE(std::filesystem::exists(server->home() + "/" + other + "/new"));
}

INSTANTIATE_TEST_SUITE_P(Servers, TildeAtTheTop,
                         ::testing::Values("proftpd", "proftpd-unjailed", "vsftpd", "inetutils",
                                           "linux-ftpd"),
                         ServerParamName);

// --- A folder named with "\" on servers that hand LIST to "ls" ---

using BackslashFolders = LoginFolderServer;

TEST_P(BackslashFolders, AreListedAsThemselves) {
  const std::string folder = "/" + conformance::UniqueName("bs");
  PutOnDisk(server, server->home() + folder,
            {{"beside/a\\b/own.txt", "own"},
             {"beside/ab/other.txt", "other"},
             {"alone/x\\y/only.txt", "only"},
             {"twice/p\\\\q/deep.txt", "deep"},
             {"twice/p\\q/", ""}});
  ProtocolHolder o = SignIn(server);
  struct Case {
    std::string folder;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"/beside/a\\b", {"own.txt"}},
      {"/beside/ab", {"other.txt"}},
      {"/alone/x\\y", {"only.txt"}},
      {"/twice/p\\\\q", {"deep.txt"}},
      {"/twice/p\\q", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    const Listed listed = List(o.get(), folder + c.folder);
    EXPECT_EQ(0, listed.result) << listed.reason;
    EXPECT_EQ(c.names, listed.names);
  }
  std::string bytes;
  EXPECT_EQ(0, conformance::ReadBytes(o.get(), folder + "/beside/a\\b/own.txt", 0, 3, &bytes));
  EXPECT_EQ("own", bytes);
}

INSTANTIATE_TEST_SUITE_P(Servers, BackslashFolders, ::testing::Values("inetutils", "linux-ftpd"),
                         ServerParamName);

bool Register() {
  if (!RunningAsRoot()) return true;  // the cases above say why they skip
  RegisterPluginConformance("FtpUnjailedProftpd", [] {
    ConformanceOptions o = FtpConformanceOptions("FtpUnjailedProftpd");
    if (UnjailedProftpdServer *server = SharedUnjailedProftpd())
      o.authJson = FtpAuth(server->Url(), server->account().name, server->account().password);
    return o;
  });
  return true;
}

const bool kRegistered = Register();

}  // namespace
