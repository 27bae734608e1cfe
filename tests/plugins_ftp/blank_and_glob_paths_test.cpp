// Paths that older servers misread, against the fake FTP server taught
// their ways: LIST's argument handed to "ls", which takes a blank to part
// two folders; paths holding "~" expanded as shell globs (linux-ftpd), so
// that a name can stand for another folder's file; a root folder that is
// not there, answered as vsftpd answers a missing folder; a server that
// does not lock its users into their login folder (proftpd as Debian ships
// it), where "/" is the machine's root, so the top of an address is named
// without it and nothing above the login folder is ever listed; proftpd's
// "~/" for the login folder, so a folder named "~" at the top is named
// "./~"; and "\" quoting the next character in LIST's argument handed to
// "ls" ("a\b" lists "ab"), so such a folder is listed from within.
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

class LoggedTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  ProtocolHolder Connect(const FakeFtpServer &server, const std::string &root = "") {
    ProtocolHolder o = NewFtpObject(false);
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server.Url() + root, "tester", "secret").c_str()));
    return o;
  }

  MemoryLogger log;
};

// --- Folders named with a blank, on servers that split LIST's argument ---

class BlankFolders : public LoggedTest, public ::testing::WithParamInterface<LsSplit> {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    FakeFtpServer::Options options;
    options.mlsd = false;
    options.lsSplit = GetParam();
    server = std::make_unique<FakeFtpServer>(options);
    for (const char *folder : {"/a", "/a/Photos", "/a/Photos 2020", "/b", "/b/Photos",
                               "/b/Photos 2020", "/c", "/c/My Documents",
                               "/c/My Documents/inner dir", "/plain"})
      server->PutFolder(folder);
    server->PutFile("/a/Photos 2020/beach.jpg", "beach");
    server->PutFile("/b/Photos/old.jpg", "old");
    server->PutFile("/b/Photos 2020/beach.jpg", "beach");
    server->PutFile("/c/My Documents/doc.txt", "doc");
    server->PutFile("/c/My Documents/inner dir/x.txt", "x");
    server->PutFile("/plain/p.txt", "plain");
  }

  std::unique_ptr<FakeFtpServer> server;
};

// Each folder on a fresh object (nothing learnt yet about "." and "..") and
// on one that listed before: its own entries, never a sibling's nor a
// failure; as the root of the URL too. An ordinary folder still costs one
// listing command and no change of folder.
TEST_P(BlankFolders, AreListedWholeAsFoldersAndAsTheRoot) {
  struct Case {
    const char *folder;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"/a/Photos 2020", {"beach.jpg"}},           // beside an empty "Photos"
      {"/b/Photos 2020", {"beach.jpg"}},           // beside a "Photos" holding old.jpg
      {"/c/My Documents", {"doc.txt", "inner dir"}},  // no sibling "My"
      {"/c/My Documents/inner dir", {"x.txt"}},
      {"/a/Photos", {}},
  };
  ProtocolHolder kept = Connect(*server);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    ProtocolHolder fresh = Connect(*server);
    for (IProtocol_V2 *o : {fresh.get(), kept.get()}) {
      const Listed listed = List(o, c.folder);
      EXPECT_EQ(0, listed.result) << listed.reason;
      EXPECT_EQ(c.names, listed.names);
    }
  }
  ProtocolHolder root = Connect(*server, "/c/My Documents");
  _FS_FILE_V2 record;
  record.attr = 2;
  conformance::Extra extra(root.get());
  EXPECT_EQ(0, root->GetFileInfo("", &record, &extra)) << extra.Text();
  EXPECT_EQ((std::vector<std::string>{"doc.txt", "inner dir"}), List(root.get(), "/").names);
  EXPECT_EQ(std::vector<std::string>{"x.txt"}, List(root.get(), "/inner dir").names);
  std::string bytes;
  EXPECT_EQ(0, conformance::ReadBytes(root.get(), "/inner dir/x.txt", 0, 1, &bytes));
  EXPECT_EQ("x", bytes);

  server->ClearCommands();
  EXPECT_EQ(std::vector<std::string>{"p.txt"}, List(kept.get(), "/plain").names);
  EXPECT_EQ(1, server->CountCommands("LIST"));
  EXPECT_EQ(0, server->CountCommands("CWD"));
}

INSTANTIATE_TEST_SUITE_P(Servers, BlankFolders,
                         ::testing::Values(LsSplit::kInetutils, LsSplit::kLinuxFtpd),
                         [](const auto &info) {
                           return std::string(info.param == LsSplit::kInetutils ? "Inetutils"
                                                                                : "LinuxFtpd");
                         });

// --- Paths holding "~" on a server that expands them as globs ---

// Whether a server that expands paths holding "~" as globs could take
// `path` for another: "~" with a pattern character, or a leading "~" (a
// user's home folder).
bool GlobCouldMisread(const std::string &path) {
  if (path.find('~') == std::string::npos) return false;
  return path[0] == '~' || path.compare(0, 2, "/~") == 0 ||
         path.find_first_of("*?[{\\") != std::string::npos;
}

// Every command that named a path named it so that no glob could misread it.
void ExpectNoMisreadablePath(const FakeFtpServer &server) {
  for (const std::string &line : server.Commands()) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string verb = line.substr(0, blank);
    std::string path = line.substr(blank + 1);
    if (verb == "USER" || verb == "PASS" || verb == "OPTS" || verb == "TYPE" || verb == "REST")
      continue;
    if (verb == "MFMT" || (verb == "MDTM" && path.size() > 15 && path[14] == ' '))
      path = path.substr(path.find(' ') + 1);
    EXPECT_FALSE(GlobCouldMisread(path)) << line;
  }
}

class GlobbingServer : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    FakeFtpServer::Options options;
    options.mlsd = false;
    options.lsSplit = LsSplit::kLinuxFtpd;
    options.globTilde = true;
    server = std::make_unique<FakeFtpServer>(options);
    server->PutFolder("/up");
  }

  std::unique_ptr<FakeFtpServer> server;
};

// A file whose path a glob would turn into another folder's file goes to
// its own path and only there, in every operation: upload, replacing it,
// reading it back, its record, its time, a rename beside it and its removal;
// the other folder's file is never touched.
TEST_F(GlobbingServer, ItemsNamedWithTildeTouchOnlyTheirOwnPaths) {
  struct Case {
    const char *folder;
    const char *name;
    const char *other;  // what a glob of the path would name instead
  };
  const std::vector<Case> cases = {
      {"/up/Photos [2020]", "~$report.docx", "/up/Photos 2/~$report.docx"},
      {"/up/*", "~f.txt", "/up/other/~f.txt"},
      {"/up/{a,b}", "~g.txt", "/up/a/~g.txt"},
      {"/up/q?", "x~h.txt", "/up/qq/x~h.txt"},
      {"/up/~t", "n [1].txt", "/up/~t/n 1.txt"},  // "~" in the folder part
      {"/~d", "f [1].txt", "/~d/f 1.txt"},        // a folder named like a home folder
      {"", "~root.txt", ""},                      // a home folder's name
  };
  ProtocolHolder o = Connect(*server);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    const std::string own = std::string(c.folder) + "/" + c.name;
    if (*c.folder) server->PutFolder(c.folder);
    if (*c.other) {
      server->PutFolder(std::string(c.other).substr(0, std::string(c.other).rfind('/')));
      server->PutFile(c.other, "another folder's file");
    }
    _FS_FILE_V2 record;
    std::string reason;
    ASSERT_EQ(0, conformance::UploadBytes(o.get(), c.folder, c.name, "mine", &record, nullptr,
                                          nullptr, false, &reason))
        << reason;
    EXPECT_EQ("mine", server->FileBytes(own));
    EXPECT_EQ(0, conformance::UploadBytes(o.get(), c.folder, c.name, "mine again", &record));
    EXPECT_EQ("mine again", server->FileBytes(own));
    EXPECT_EQ(10, record.size);
    std::string bytes;
    EXPECT_EQ(0, conformance::ReadBytes(o.get(), own, 0, 10, &bytes));
    EXPECT_EQ("mine again", bytes);
    _FS_FILE_V2 info;
    info.attr = 1;
    conformance::Extra extra(o.get());
    EXPECT_EQ(0, o->GetFileInfo(own.c_str(), &info, &extra)) << extra.Text();
    EXPECT_EQ(10, info.size);
    _FS_FILE_V2 timed;
    EXPECT_EQ(0, o->SetFileTime(own.c_str(), "", "2021-03-04T05:06:07.000Z",
                                "2021-03-04T05:06:07.000Z", &timed, &extra));
    EXPECT_EQ(1614834367, server->FileTime(own));
    _FS_FILE_V2 renamed;
    renamed.filename = "~moved.txt";
    EXPECT_EQ(0, o->Rename(own.c_str(), c.folder, &renamed, &extra)) << extra.Text();
    const std::string moved = std::string(c.folder) + "/" + renamed.filename;
    EXPECT_EQ("mine again", server->FileBytes(moved));
    EXPECT_EQ(0, o->Delete(moved.c_str(), &extra)) << extra.Text();
    EXPECT_FALSE(server->HasFile(moved));
    EXPECT_FALSE(server->HasFile(own));
    if (*c.other) EXPECT_EQ("another folder's file", server->FileBytes(c.other));
  }
  ExpectNoMisreadablePath(*server);
}

// A path whose folder part or own name holds "~" with a pattern character
// cannot be named safely: refused with the reason, nothing sent for it.
TEST_F(GlobbingServer, PathsThatCannotBeNamedSafelyAreRefusedWithTheReason) {
  server->PutFolder("/up/~x 1");
  server->PutFolder("/up/~x [1]");
  server->PutFile("/up/~x 1/f.txt", "another folder's file");
  server->PutFolder("/up/plain");
  server->PutFile("/up/plain/~1.txt", "another file");
  ProtocolHolder o = Connect(*server);
  struct Case {
    const char *folder;
    const char *name;
  };
  for (const Case &c : {Case{"/up/~x [1]", "f.txt"}, Case{"/up/plain", "~[1].txt"}}) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    _FS_FILE_V2 record;
    std::string reason;
    EXPECT_EQ(23, conformance::UploadBytes(o.get(), c.folder, c.name, "mine", &record, nullptr,
                                           nullptr, false, &reason));
    EXPECT_NE(std::string::npos, reason.find("pattern character")) << reason;
    std::string bytes;
    EXPECT_NE(0, conformance::ReadBytes(o.get(), std::string(c.folder) + "/" + c.name, 0, 4, &bytes));
    EXPECT_EQ("", bytes);
  }
  const Listed listed = List(o.get(), "/up/~x [1]");
  EXPECT_EQ(1, listed.result);
  EXPECT_NE(std::string::npos, listed.reason.find("pattern character")) << listed.reason;
  EXPECT_EQ("another folder's file", server->FileBytes("/up/~x 1/f.txt"));
  EXPECT_EQ("another file", server->FileBytes("/up/plain/~1.txt"));
  ExpectNoMisreadablePath(*server);
}

// --- A root that is not there, on vsftpd ---

// vsftpd answers a folder that is not there with an empty listing and a
// reply of success: a root given in the URL reads "not found" (17), its
// parent there or not, as a root given as a folder id does; an empty root
// that is there stays an empty folder.
class MissingRoots : public LoggedTest {};

TEST_F(MissingRoots, ReadNotFoundWhetherTheirParentIsThereOrNot) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.vsftpdReplies = true;
  FakeFtpServer server(options);
  server.PutFolder("/t");
  server.PutFile("/t/a.txt", "a");
  server.PutFolder("/t/empty");
  struct Case {
    const char *url;  // the path in the server URL
    const char *id;   // the root folder's id
    int result;
  };
  const std::vector<Case> cases = {
      {"/t/gone/deeper", "", 17}, {"/t/nothere", "", 17}, {"/t/gone/deeper/", "/", 17},
      {"", "/t/gone/deeper", 17}, {"", "/t/nothere", 17},  {"/t/empty", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.id);
    for (const bool listFirst : {false, true}) {
      ProtocolHolder o = Connect(server, c.url);
      if (listFirst) {
        const Listed listed = List(o.get(), c.id);
        EXPECT_EQ(c.result, listed.result) << listed.reason;
        EXPECT_TRUE(listed.names.empty());
      }
      _FS_FILE_V2 root;
      root.attr = 2;
      conformance::Extra extra(o.get());
      EXPECT_EQ(c.result, o->GetFileInfo(c.id, &root, &extra)) << extra.Text();
    }
  }
}

// --- The top of a server that does not lock its users in ---

constexpr char kHome[] = "/home/tester";

// The command lines that named a path outside the login folder: an
// absolute one, or one that climbs above it with "..".
std::vector<std::string> AboveTheTop(const FakeFtpServer &server) {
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

class UnjailedTop : public LoggedTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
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

using TildeAsTheLoginFolder = LoggedTest;

TEST_F(TildeAsTheLoginFolder, AFolderNamedTildeAtTheTopIsListedAndReadAsItself) {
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

class BackslashFolders : public LoggedTest, public ::testing::WithParamInterface<LsSplit> {};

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


// --- A server that stores a write's leading blank as "_" (pure-ftpd) ---

// A rename or an upload to a name with a leading blank, beside the file the
// server keeps under "_". Named from within its folder ("Photos [2020]"),
// or at the top of the login folder, the name begins the command's
// argument: refused with the reason before anything is written, the other
// file staying as it was, and so does the renamed one. Sent by its whole
// path ("plain/ ~lead") the blank follows another folder's name and is
// kept: the file goes up under its own name beside the other.
TEST_F(LoggedTest, ALeadingBlankNeverNamesTheFileKeptUnderscored) {
  FakeFtpServer::Options options;
  options.leadingBlankAsUnderscore = true;
  FakeFtpServer server(options);
  const struct {
    std::string folder;
    bool refused;
  } cases[] = {{"/plain", false}, {"/Photos [2020]", true}, {"/", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string in = c.folder == "/" ? "" : c.folder;
    if (!in.empty()) server.PutFolder(in);
    server.PutFile(in + "/_~lead", "theirs");
    server.PutFile(in + "/a.txt", "ours");
    const std::vector<std::string> before = server.Names(c.folder);
    ProtocolHolder o = Connect(server);
    _FS_FILE_V2 entry;
    entry.filename = " ~lead";
    conformance::Extra moved(o.get());
    EXPECT_EQ(c.refused ? 23 : 0,
              o->Rename((in + "/a.txt").c_str(), c.folder.c_str(), &entry, &moved));
    _FS_FILE_V2 record;
    std::string reason;
    EXPECT_EQ(c.refused ? 23 : 0,
              conformance::UploadBytes(o.get(), c.folder, " ~lead", "mine", &record, nullptr,
                                       nullptr, false, &reason));
    EXPECT_EQ("theirs", server.FileBytes(in + "/_~lead"));
    if (c.refused) {
      EXPECT_NE(std::string::npos, moved.Text().find("does not keep this name")) << moved.Text();
      EXPECT_NE(std::string::npos, reason.find("does not keep this name")) << reason;
      EXPECT_EQ("ours", server.FileBytes(in + "/a.txt"));
      EXPECT_EQ(before, server.Names(c.folder)) << "nothing written";
      continue;
    }
    EXPECT_EQ("mine", server.FileBytes(in + "/ ~lead"));
    EXPECT_EQ((std::vector<std::string>{" ~lead", "_~lead"}), server.Names(c.folder));
  }
}

}  // namespace
