// Paths against the fake FTP server taught the ways of servers that read
// them otherwise than as they stand:
// - a server that does not lock its users into their login folder (proftpd
//   as Debian ships it): "/" is the machine's root there, so the top of an
//   address is named without it and nothing above the login folder is ever
//   listed;
// - proftpd reads a leading "~/" as the login folder ("MLSD ~/x" lists the
//   login folder's "x"), so a folder named "~" at the top is named "./~";
// - servers that hand LIST's argument to "ls" through glob(3), where "\"
//   quotes the next character ("a\b" lists "ab"): such a folder is listed
//   from within.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using LsSplit = FakeFtpServer::Options::LsSplit;

constexpr char kHome[] = "/home/tester";

class FakePaths : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  ProtocolHolder Connect(const FakeFtpServer &server, const std::string &root = "") {
    ProtocolHolder o = NewFtpObject(false);
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server.Url() + root, "tester", "secret").c_str()));
    return o;
  }

  // The command lines that named a path outside the login folder: an
  // absolute one, or one that climbs above it with "..".
  static std::vector<std::string> AboveTheTop(const FakeFtpServer &server) {
    std::vector<std::string> above;
    for (const std::string &line : server.Commands()) {
      const size_t blank = line.find(' ');
      if (blank == std::string::npos || line.compare(0, 4, "PASS") == 0) continue;
      std::string arg = line.substr(blank + 1);
      while (arg.size() > 1 && arg[0] == '-') {  // "LIST -a <path>"
        const size_t next = arg.find(' ');
        arg = next == std::string::npos ? std::string() : arg.substr(next + 1);
      }
      if (line.compare(0, 4, "MFMT") == 0) arg = arg.substr(arg.find(' ') + 1);
      if ((!arg.empty() && arg[0] == '/') || arg == ".." || arg.compare(0, 3, "../") == 0)
        above.push_back(line);
    }
    return above;
  }

  MemoryLogger log;
};

// --- The top of a server that does not lock its users in ---

class UnjailedTop : public FakePaths, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FakePaths::SetUp();
    FakeFtpServer::Options options;
    options.mlsd = GetParam();
    options.home = kHome;
    // No "." and ".." in listings: an empty folder answers nothing at all.
    options.dotEntries = false;
    server = std::make_unique<FakeFtpServer>(options);
    // The machine around the login folder.
    server->PutFile("/machine.txt", "not the user's");
    server->PutFile("/home/other.txt", "beside the login folder");
    server->PutFolder("/etc");
    server->PutFolder(std::string(kHome) + "/docs");
    server->PutFile(std::string(kHome) + "/mine.txt", "mine");
    server->PutFile(std::string(kHome) + "/docs/in.txt", "in docs");
  }

  std::unique_ptr<FakeFtpServer> server;
};

// Listings, look-ups, a new folder and an upload at the top name the login
// folder's items; a folder one below the top is found as the sync folder;
// no command names a path from the machine's "/" or above the login folder.
TEST_P(UnjailedTop, IsTheLoginFolderForEveryCommand) {
  ProtocolHolder o = Connect(*server);
  const Listed top = List(o.get(), "");
  EXPECT_EQ(0, top.result) << top.reason;
  EXPECT_EQ((std::vector<std::string>{"docs", "mine.txt"}), top.names);
  EXPECT_EQ((std::vector<std::string>{"docs", "mine.txt"}), List(o.get(), "/").names);

  for (const char *root : {"", "/"}) {
    _FS_FILE_V2 record;
    record.attr = 2;
    conformance::Extra extra(o.get());
    EXPECT_EQ(0, o->GetFileInfo(root, &record, &extra)) << "root [" << root << "] " << extra.Text();
  }
  _FS_FILE_V2 docs;
  docs.attr = 2;
  conformance::Extra docsExtra(o.get());
  ASSERT_EQ(0, o->GetFileInfo("/docs", &docs, &docsExtra)) << docsExtra.Text();
  EXPECT_EQ(2u, docs.attr);
  EXPECT_EQ("/docs", docs.id);
  _FS_FILE_V2 file;
  file.attr = 1;
  ASSERT_EQ(0, o->GetFileInfo("/mine.txt", &file, nullptr));
  EXPECT_EQ(4, file.size);

  _FS_FILE_V2 made;
  made.filename = "newdir";
  conformance::Extra madeExtra(o.get());
  EXPECT_EQ(0, o->CreateDirectoryW("", &made, &madeExtra)) << madeExtra.Text();
  EXPECT_EQ("/newdir", made.id);
  EXPECT_EQ(std::vector<std::string>{}, server->Names(std::string(kHome) + "/newdir"));
  EXPECT_EQ(std::vector<std::string>{}, List(o.get(), "/newdir").names);
  _FS_FILE_V2 up;
  EXPECT_EQ(0, conformance::UploadBytes(o.get(), "", "up.txt", "uploaded", &up));
  EXPECT_EQ("/up.txt", up.id);
  EXPECT_EQ("uploaded", server->FileBytes(std::string(kHome) + "/up.txt"));
  EXPECT_FALSE(server->HasFile("/up.txt"));

  // The sync folder one below the top, on a fresh object; and given in the
  // address.
  ProtocolHolder fresh = Connect(*server);
  _FS_FILE_V2 sync;
  sync.attr = 2;
  conformance::Extra syncExtra(fresh.get());
  EXPECT_EQ(0, fresh->GetFileInfo("/docs", &sync, &syncExtra)) << syncExtra.Text();
  EXPECT_EQ(std::vector<std::string>{"in.txt"}, List(fresh.get(), "/docs").names);
  ProtocolHolder inAddress = Connect(*server, "/docs");
  _FS_FILE_V2 root;
  root.attr = 2;
  EXPECT_EQ(0, inAddress->GetFileInfo("", &root, nullptr));
  EXPECT_EQ(std::vector<std::string>{"in.txt"}, List(inAddress.get(), "/").names);

  // Ids that climb above the top name nothing.
  for (const char *above : {"/..", "/../other.txt", "/docs/../..", ".."}) {
    SCOPED_TRACE(above);
    const Listed listed = List(o.get(), above);
    EXPECT_EQ(23, listed.result);
    EXPECT_NE(std::string::npos, listed.reason.find("\"..\"")) << listed.reason;
    _FS_FILE_V2 record;
    record.attr = 1;
    EXPECT_EQ(23, o->GetFileInfo(above, &record, nullptr));
    std::string bytes;
    EXPECT_EQ(23, conformance::ReadBytes(o.get(), above, 0, 4, &bytes));
  }

  EXPECT_EQ(std::vector<std::string>{}, AboveTheTop(*server));
}

// An empty login folder is an empty top: the look at what the server lists
// for a folder it reads stops at the login folder.
TEST_P(UnjailedTop, AnEmptyTopListsNothingAboveIt) {
  server->ClearCommands();
  FakeFtpServer::Options options;
  options.mlsd = GetParam();
  options.home = "/srv/empty";
  options.dotEntries = false;
  FakeFtpServer empty(options);
  empty.PutFile("/srv/beside.txt", "beside");
  for (const std::string root : {"", "/"}) {
    SCOPED_TRACE("address path [" + root + "]");
    ProtocolHolder o = Connect(empty, root);
    const Listed top = List(o.get(), "");
    EXPECT_EQ(0, top.result) << top.reason;
    EXPECT_EQ(std::vector<std::string>{}, top.names);
    _FS_FILE_V2 record;
    record.attr = 2;
    EXPECT_EQ(0, o->GetFileInfo("", &record, nullptr));
  }
  EXPECT_EQ(std::vector<std::string>{}, AboveTheTop(empty));
}

INSTANTIATE_TEST_SUITE_P(Listings, UnjailedTop, ::testing::Bool(), [](const auto &info) {
  return std::string(info.param ? "Mlsd" : "List");
});

// --- A folder named "~" on a server that reads "~/" as the login folder ---

TEST_F(FakePaths, AFolderNamedTildeAtTheTopIsListedAndReadAsItself) {
  for (const bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    FakeFtpServer::Options options;
    options.mlsd = mlsd;
    options.home = kHome;
    options.tildeHome = true;
    FakeFtpServer server(options);
    const std::string home = kHome;
    for (const char *folder : {"/~", "/~/other", "/other"}) server.PutFolder(home + folder);
    server.PutFile(home + "/~/other/t.txt", "tilde's own");
    server.PutFile(home + "/other/r.txt", "the top's other");
    ProtocolHolder o = Connect(server);
    EXPECT_EQ((std::vector<std::string>{"other", "~"}), List(o.get(), "").names);
    EXPECT_EQ(std::vector<std::string>{"other"}, List(o.get(), "/~").names);
    const Listed inside = List(o.get(), "/~/other");
    EXPECT_EQ(0, inside.result) << inside.reason;
    EXPECT_EQ(std::vector<std::string>{"t.txt"}, inside.names);
    _FS_FILE_V2 folder;
    folder.attr = 2;
    EXPECT_EQ(0, o->GetFileInfo("/~/other", &folder, nullptr));
    std::string bytes;
    EXPECT_EQ(0, conformance::ReadBytes(o.get(), "/~/other/t.txt", 0, 11, &bytes));
    EXPECT_EQ("tilde's own", bytes);
    // Written into the folder "~", never into the top's own.
    _FS_FILE_V2 made;
    made.filename = "new";
    EXPECT_EQ(0, o->CreateDirectoryW("/~/other", &made, nullptr));
    _FS_FILE_V2 up;
    EXPECT_EQ(0, conformance::UploadBytes(o.get(), "/~/other/new", "n.txt", "new", &up));
    EXPECT_EQ("new", server.FileBytes(home + "/~/other/new/n.txt"));
    EXPECT_EQ(std::vector<std::string>{"r.txt"}, server.Names(home + "/other"));
  }
}

// --- A folder named with "\" on servers that hand LIST to "ls" ---

class BackslashFolders : public FakePaths, public ::testing::WithParamInterface<LsSplit> {};

// "a\b" beside "ab", alone, and "p\\q" beside "p\q": each lists its own
// entries.
TEST_P(BackslashFolders, AreListedAsThemselves) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.lsSplit = GetParam();
  FakeFtpServer server(options);
  for (const char *folder : {"/beside", "/beside/a\\b", "/beside/ab", "/alone", "/alone/x\\y",
                             "/twice", "/twice/p\\\\q", "/twice/p\\q"})
    server.PutFolder(folder);
  server.PutFile("/twice/p\\\\q/deep.txt", "deep");
  server.PutFile("/beside/a\\b/own.txt", "own");
  server.PutFile("/beside/ab/other.txt", "other");
  server.PutFile("/alone/x\\y/only.txt", "only");
  ProtocolHolder o = Connect(server);
  struct Case {
    const char *folder;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"/beside/a\\b", {"own.txt"}},
      {"/beside/ab", {"other.txt"}},
      {"/alone/x\\y", {"only.txt"}},
      {"/twice/p\\\\q", {"deep.txt"}},  // "p\\q" beside "p\q": the first names the second
      {"/twice/p\\q", {}},
      {"/beside", {"a\\b", "ab"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    const Listed listed = List(o.get(), c.folder);
    EXPECT_EQ(0, listed.result) << listed.reason;
    EXPECT_EQ(c.names, listed.names);
  }
  ProtocolHolder root = Connect(server, "/beside/a\\b");
  EXPECT_EQ(std::vector<std::string>{"own.txt"}, List(root.get(), "/").names);
}

INSTANTIATE_TEST_SUITE_P(Servers, BackslashFolders,
                         ::testing::Values(LsSplit::kInetutils, LsSplit::kLinuxFtpd),
                         [](const auto &info) {
                           return std::string(info.param == LsSplit::kInetutils ? "Inetutils"
                                                                                : "LinuxFtpd");
                         });

}  // namespace
