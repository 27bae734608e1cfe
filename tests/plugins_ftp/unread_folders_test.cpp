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

struct Listed {
  int result = -1;
  std::vector<std::string> names;  // "." and ".." are never handed on
  std::string reason;
};

Listed List(IProtocol_V2 *o, const std::string &folder) {
  RecordingFileList list;
  conformance::Extra extra(o);
  Listed listed;
  listed.result = o->GetFileList(folder.c_str(), &list, &extra);
  for (const auto &e : list.Entries()) listed.names.push_back(e.filename);
  listed.reason = extra.Text();
  return listed;
}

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
