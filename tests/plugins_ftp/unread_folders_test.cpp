// Listings that must not pass for something else, against the fake FTP
// server taught two ways of real servers: a folder it cannot read is listed
// with 150 and 226 and no line at all, and LIST's argument is read as a
// pattern ("br [1]" lists "br 1") or, with a leading "-", as options. No
// unreadable folder passes for an empty one where the server's listings can
// tell them apart, and every folder lists its own entries.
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

// Folders named with a pattern's characters (or a leading "-"), each with a
// file of its own, and what a pattern made of the name would match instead.
const std::vector<std::string> &PatternNames() {
  static const std::vector<std::string> names = {"br [1]", "st*r", "q?m", "{c,d}",
                                                 "~t",     "-dash", "x]y", "a}b"};
  return names;
}
const std::vector<std::string> kLookalikes = {"br 1", "star", "qam", "c"};

struct ServerCase {
  const char *name;
  bool mlsd;                    // the server lists with MLSD
  bool dotEntries;              // "LIST -a" shows "." and ".."
  const char *listOptionReply;  // its answer to "LIST -a" ("" takes it)
  bool unreadFails;             // an unreadable folder's listing can be told from an empty one
};

class UnreadFolders : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    SetFrameLogger(&log);
    const ServerCase &c = GetParam();
    FakeFtpServer::Options options;
    options.mlsd = c.mlsd;
    options.dotEntries = c.dotEntries;
    options.listOptionReply = c.listOptionReply;
    options.globArguments = true;
    server = std::make_unique<FakeFtpServer>(options);
    server->PutFolder("/empty");
    server->PutFolder("/plain");
    server->PutFile("/plain/p.txt", "plain");
    for (const char *locked : {"/locked", "/locked [2]"}) {
      server->PutFolder(locked);
      server->PutFile(std::string(locked) + "/secret.txt", "secret");
      server->DenyReading(locked);
    }
    for (size_t i = 0; i < PatternNames().size(); ++i) {
      server->PutFolder("/" + PatternNames()[i]);
      server->PutFile("/" + PatternNames()[i] + "/in " + std::to_string(i) + ".txt", "mine");
    }
    for (const std::string &name : kLookalikes) {
      server->PutFolder("/" + name);
      server->PutFile("/" + name + "/not mine.txt", "another folder's");
    }
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  ProtocolHolder Connect() {
    ProtocolHolder o = NewFtpObject(false);
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url(), "tester", "secret").c_str()));
    return o;
  }

  void ExpectUnreadable(IProtocol_V2 *o, const std::string &folder, bool fails) {
    SCOPED_TRACE(folder);
    const Listed listed = List(o, folder);
    EXPECT_TRUE(listed.names.empty());
    if (!fails) {
      EXPECT_EQ(0, listed.result) << "a server that never shows \".\" and \"..\": empty";
      return;
    }
    EXPECT_EQ(1, listed.result) << "taken for an empty folder";
    ASSERT_NE("", listed.reason);
    EXPECT_NE('2', listed.reason[0]) << "a success reply alone is no reason: " << listed.reason;
  }

  MemoryLogger log;
  std::unique_ptr<FakeFtpServer> server;
};

TEST_P(UnreadFolders, AreNeverTakenForEmptyOnesAndPatternNamesListTheirOwnEntries) {
  const ServerCase &c = GetParam();
  {
    // The very first listing of a signed-in object: nothing learnt yet.
    ProtocolHolder first = Connect();
    ExpectUnreadable(first.get(), "/locked", c.unreadFails);
  }
  ProtocolHolder o = Connect();
  const Listed root = List(o.get(), "/");
  ASSERT_EQ(0, root.result);
  EXPECT_EQ(4 + PatternNames().size() + kLookalikes.size(), root.names.size());
  ExpectUnreadable(o.get(), "/locked", c.unreadFails);
  if (c.unreadFails && !c.mlsd) {
    const Listed locked = List(o.get(), "/locked");
    EXPECT_NE(std::string::npos, locked.reason.find("cannot be read")) << locked.reason;
    EXPECT_NE(std::string::npos, locked.reason.find("failed to open directory"))
        << "the server's own words: " << locked.reason;
  }
  // Listed from within, where changing into it is refused.
  ExpectUnreadable(o.get(), "/locked [2]", true);
  EXPECT_EQ(0, List(o.get(), "/empty").result);
  EXPECT_TRUE(List(o.get(), "/empty").names.empty());
  for (size_t i = 0; i < PatternNames().size(); ++i) {
    SCOPED_TRACE(PatternNames()[i]);
    const Listed listed = List(o.get(), "/" + PatternNames()[i]);
    EXPECT_EQ(0, listed.result);
    EXPECT_EQ(std::vector<std::string>{"in " + std::to_string(i) + ".txt"}, listed.names);
  }
  // Afterwards commands name their paths from the login folder again.
  std::string bytes;
  EXPECT_EQ(0, conformance::ReadBytes(o.get(), "/plain/p.txt", 0, 5, &bytes));
  EXPECT_EQ("plain", bytes);
  // An ordinary folder costs one listing command and no change of folder.
  server->ClearCommands();
  EXPECT_EQ(std::vector<std::string>{"p.txt"}, List(o.get(), "/plain").names);
  EXPECT_TRUE(List(o.get(), "/empty").names.empty());
  EXPECT_EQ(2, server->CountCommands("LIST") + server->CountCommands("MLSD"));
  EXPECT_EQ(0, server->CountCommands("CWD"));
}

// A server that does not say which folder a session starts in (PWD
// refused): a folder listed from within leaves its connection there, so
// later commands, which name their paths from the starting folder, go to
// a fresh connection.
TEST(PatternListings, LeaveNoConnectionInTheFolderWhereTheStartIsUnknown) {
  MemoryLogger log;
  SetFrameLogger(&log);
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.globArguments = true;
  FakeFtpServer server(options);
  server.AddFault({[](const std::string &line) { return line == "PWD"; }, "502 Not implemented"});
  server.PutFolder("/br [1]");
  server.PutFile("/br [1]/inside.txt", "inside");
  server.PutFolder("/plain");
  server.PutFile("/plain/p.txt", "plain");
  ProtocolHolder o = NewFtpObject(false);
  ASSERT_EQ(0, o->Connect(nullptr, FtpAuth(server.Url(), "tester", "secret").c_str()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(std::vector<std::string>{"inside.txt"}, List(o.get(), "/br [1]").names);
    const std::vector<std::string> plain =
        round == 0 ? std::vector<std::string>{"p.txt"} : std::vector<std::string>{"p.txt", "up.txt"};
    EXPECT_EQ(plain, List(o.get(), "/plain").names);
    std::string bytes;
    EXPECT_EQ(0, conformance::ReadBytes(o.get(), "/plain/p.txt", 0, 5, &bytes));
    EXPECT_EQ("plain", bytes);
    _FS_FILE_V2 record;
    ASSERT_EQ(0, conformance::UploadBytes(o.get(), "/plain", "up.txt", "up", &record));
    EXPECT_EQ("up", server.FileBytes("/plain/up.txt"));
  }
  o.reset();
  SetFrameLogger(nullptr);
}

// Servers that may answer a folder they cannot read with that folder's own
// line, and one folder that is not there with nothing at all.
struct OwnLineCase {
  const char *name;
  bool vsftpd;  // the answers of vsftpd (the own line)
  bool dots;    // "LIST -a" shows "." and ".." in every folder it can read
};

class OwnLineServers : public ::testing::TestWithParam<OwnLineCase> {
 protected:
  void SetUp() override {
    SetFrameLogger(&log);
    FakeFtpServer::Options options;
    options.mlsd = false;
    options.vsftpdReplies = GetParam().vsftpd;
    options.dotEntries = GetParam().dots;
    options.globArguments = !GetParam().vsftpd;
    server = std::make_unique<FakeFtpServer>(options);
    for (const char *folder : {"/t", "/t/plain", "/t/same", "/t/same/same", "/t/locked",
                               "/t/enter", "/t/enter [3]"})
      server->PutFolder(folder);
    server->PutFile("/t/plain/p.txt", "plain");
    server->PutFile("/t/same/same/x.txt", "x");
    server->PutFile("/t/locked/b.txt", "b");
    server->PutFile("/t/enter/e.txt", "e");
    server->PutFile("/t/enter [3]/e.txt", "e");
    server->DenyReading("/t/locked");
    server->DenyReading("/t/enter", true);
    server->DenyReading("/t/enter [3]", true);
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  ProtocolHolder Connect(const std::string &root = "") {
    ProtocolHolder o = NewFtpObject(false);
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url() + root, "tester", "secret").c_str()));
    return o;
  }

  // The listing fails as one of a folder that cannot be read, its reason
  // holding `words`; where the server never shows "." and ".." and says
  // nothing but an empty answer, it passes as an empty folder.
  void ExpectUnread(IProtocol_V2 *o, const std::string &folder, const std::string &words,
                    bool told = true) {
    SCOPED_TRACE(folder);
    const Listed listed = List(o, folder);
    EXPECT_EQ(std::vector<std::string>(), listed.names) << "never a folder of its own name";
    if (!told) {
      EXPECT_EQ(0, listed.result);
      return;
    }
    EXPECT_EQ(1, listed.result) << listed.reason;
    EXPECT_NE(std::string::npos, listed.reason.find("the folder cannot be read")) << listed.reason;
    EXPECT_NE(std::string::npos, listed.reason.find(words)) << listed.reason;
  }

  MemoryLogger log;
  std::unique_ptr<FakeFtpServer> server;
};

// A folder answered with its own line is one the server cannot read, first
// listing of the object or not, and teaches nothing about "." and "..":
// later unreadable folders still fail. A folder holding only a folder of its
// own name comes whole; an ordinary folder still costs one listing command.
TEST_P(OwnLineServers, AFolderAnsweredWithItsOwnLineIsUnreadNeverItsOwnSubfolder) {
  const OwnLineCase &c = GetParam();
  const std::string refused = c.vsftpd ? "550 Failed to change directory." : "";
  const std::string unopened = "226 Transfer done (but failed to open directory)";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ProtocolHolder o = Connect();
    ExpectUnread(o.get(), "/t/locked", c.vsftpd ? refused : unopened, c.dots || c.vsftpd);
    // Listed from within: an answer without lines.
    ExpectUnread(o.get(), "/t/enter [3]", unopened, c.dots);
    ExpectUnread(o.get(), "/t/enter", unopened, c.dots);
    EXPECT_EQ(std::vector<std::string>{"same"}, List(o.get(), "/t/same").names);
    EXPECT_EQ(std::vector<std::string>{"x.txt"}, List(o.get(), "/t/same/same").names);
    server->ClearCommands();
    EXPECT_EQ(std::vector<std::string>{"p.txt"}, List(o.get(), "/t/plain").names);
    EXPECT_EQ(1, server->CountCommands("LIST"));
    EXPECT_EQ(0, server->CountCommands("CWD"));
  }
  // The same as the root of the server URL.
  ProtocolHolder locked = Connect("/t/locked");
  ExpectUnread(locked.get(), "/", c.vsftpd ? refused : unopened, c.dots || c.vsftpd);
  _FS_FILE_V2 root;
  root.attr = 2;
  conformance::Extra extra(locked.get());
  EXPECT_NE(0, locked->GetFileInfo("", &root, &extra)) << "an unreadable root is there to read";
  ProtocolHolder same = Connect("/t/same");
  EXPECT_EQ(std::vector<std::string>{"same"}, List(same.get(), "/").names);
  EXPECT_EQ(std::vector<std::string>{"x.txt"}, List(same.get(), "/same").names);
}

// A folder that is not there, where its answer looks like an unreadable
// one's: its listing says it is not there (17), and so does the information
// of an item in it, as for any missing item.
TEST_P(OwnLineServers, AFolderThatIsGoneReadsAsGone) {
  const OwnLineCase &c = GetParam();
  ProtocolHolder o = Connect();
  // A pattern-named folder is listed from within: changing into it fails.
  for (const char *item : {"/t/gone/x.txt", "/t/gone/deeper/x.txt", "/t/gone", "/t/gone [4]/x.txt"}) {
    SCOPED_TRACE(item);
    _FS_FILE_V2 entry;
    entry.attr = std::string(item) == "/t/gone" ? 2 : 1;
    conformance::Extra extra(o.get());
    EXPECT_EQ(17, o->GetFileInfo(item, &entry, &extra)) << extra.Text();
  }
  for (const char *folder : {"/t/gone", "/t/gone/deeper", "/t/gone [4]"}) {
    SCOPED_TRACE(folder);
    const Listed listed = List(o.get(), folder);
    EXPECT_EQ(std::vector<std::string>(), listed.names);
    if (!c.dots && folder != std::string("/t/gone [4]")) {
      EXPECT_EQ(0, listed.result) << "never told from an empty folder";
      continue;
    }
    EXPECT_EQ(17, listed.result) << listed.reason;
    EXPECT_NE(std::string::npos, listed.reason.find("not there")) << listed.reason;
  }
  // A folder that is there stays unread, not gone.
  ExpectUnread(o.get(), "/t/enter", "failed to open directory", c.dots);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OwnLineServers,
    ::testing::Values(
        // vsftpd itself: "." and ".." in every folder it can read.
        OwnLineCase{"Vsftpd", true, true},
        // Its answers where the listings never show "." and "..".
        OwnLineCase{"VsftpdWithoutDots", true, false},
        // An unreadable folder is listed without a line, and so is one
        // that is not there.
        OwnLineCase{"NoLines", false, true}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Servers, UnreadFolders,
    ::testing::Values(
        // LIST -a shows "." and ".." in every folder it can read.
        ServerCase{"ListAWithDots", false, true, "", true},
        // MLSD refuses an unreadable folder (550); names with "[" are listed with LIST.
        ServerCase{"Mlsd", true, true, "", true},
        // Neither an empty folder nor an unreadable one shows anything.
        ServerCase{"ListAWithoutDots", false, false, "", false},
        ServerCase{"PlainListOnly", false, true, "501 Unknown option", false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
