// What proftpd will not do on demand, against the in-process fake FTP
// server: unreadable passive replies, servers without MLSD, MFMT or AUTH TLS,
// listings in the classic forms, names in a local code page, and
// connections dropped in the middle of a transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::ReadBytes;
using conformance::UploadBytes;

class FakeServerCase : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  ProtocolHolder Connect(FakeFtpServer &server, const std::string &options = "",
                         const std::string &scheme = "ftp", int *rc = nullptr) {
    ProtocolHolder o = NewFtpObject(false);
    if (!options.empty()) o->SetOpt("option_fields", options.c_str());
    std::string url = server.Url();
    url.replace(0, 3, scheme);
    const int result = o->Connect(nullptr, FtpAuth(url, "tester", "secret").c_str());
    if (rc) *rc = result;
    else EXPECT_EQ(0, result);
    return o;
  }

  std::vector<std::string> Names(IProtocol_V2 *o, const char *folder) {
    RecordingFileList list;
    EXPECT_EQ(0, o->GetFileList(folder, &list, nullptr));
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    return names;
  }

  MemoryLogger log;
};

TEST_F(FakeServerCase, WithoutAuthTlsThePasswordIsNeverSent) {
  FakeFtpServer server;
  int rc = 0;
  Connect(server, "", "ftps", &rc);
  EXPECT_NE(0, rc);
  EXPECT_GE(server.CountCommands("AUTH"), 1);
  EXPECT_EQ(0, server.CountCommands("PASS")) << "a refused AUTH TLS must end the sign-in";
  EXPECT_EQ(0, server.CountCommands("USER"));
}

TEST_F(FakeServerCase, UnreadablePassiveRepliesAreTriedTwentyOneTimes) {
  FakeFtpServer server;
  server.PutFile("/file.bin", PatternBytes(100000, 3));
  ProtocolHolder o = Connect(server);
  // Twenty bad replies, then a good one: the read succeeds (after 2 s of pauses).
  server.FailPassiveReplies(20);
  server.ClearCommands();
  std::string bytes;
  EXPECT_EQ(0, ReadBytes(o.get(), "/file.bin", 0, 100000, &bytes));
  EXPECT_TRUE(bytes == PatternBytes(100000, 3));
  EXPECT_EQ(21, server.CountCommands("EPSV") + server.CountCommands("PASV"));
  EXPECT_FALSE(log.Contains("exec error"));
  // Twenty-one bad replies: the 21st attempt is the last.
  server.FailPassiveReplies(21);
  server.ClearCommands();
  EXPECT_EQ(8, ReadBytes(o.get(), "/file.bin", 0, 100000, &bytes));
  EXPECT_EQ(21, server.CountCommands("EPSV") + server.CountCommands("PASV"));
  EXPECT_TRUE(log.Contains("Protocol::Read id: [/file.bin] , exec error: [13]"));
}

TEST_F(FakeServerCase, ADroppedConnectionFailsTheTransfer) {
  FakeFtpServer server;
  server.PutFile("/big.bin", PatternBytes(300000, 5));
  ProtocolHolder o = Connect(server);
  server.DropTransferAfter(70000);
  std::string bytes;
  EXPECT_EQ(8, ReadBytes(o.get(), "/big.bin", 0, 300000, &bytes));
  EXPECT_LE(bytes.size(), 70000u);
  EXPECT_TRUE(bytes == PatternBytes(300000, 5).substr(0, bytes.size())) << "what came is right";

  server.PutFile("/old.bin", "old");
  server.DropTransferAfter(70000);
  _FS_FILE_V2 record;
  EXPECT_EQ(9, UploadBytes(o.get(), "/", "old.bin", PatternBytes(300000, 6), &record));
  EXPECT_EQ("old", server.FileBytes("/old.bin"));
  // The object goes on with fresh connections.
  EXPECT_EQ(0, ReadBytes(o.get(), "/big.bin", 0, 300000, &bytes));
}

TEST_F(FakeServerCase, OneSignInServesOperationAfterOperationAndTheEndSaysQuit) {
  FakeFtpServer server;
  {
    ProtocolHolder o = Connect(server);
    _FS_FILE_V2 record;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(0, UploadBytes(o.get(), "/", "b.bin", PatternBytes(30000, i), &record));
      EXPECT_TRUE(server.FileBytes("/b.bin") == PatternBytes(30000, i));
      EXPECT_EQ(std::vector<std::string>{"b.bin"}, Names(o.get(), "/"));
    }
    // One operation at a time: the control connection of the sign-in serves them all.
    EXPECT_EQ(1, server.CountCommands("USER"));
  }
  // The object's end closes its connection with QUIT (the server records it
  // on its own thread).
  for (int i = 0; i < 200 && server.CountCommands("QUIT") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, server.CountCommands("QUIT"));
}

TEST_F(FakeServerCase, WithoutMlsdAndMfmt) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.mfmt = false;
  FakeFtpServer server(options);
  server.PutFile("/a.txt", "aaa");
  server.PutFolder("/sub");
  server.PutFile("/sub/b.txt", "bbb");
  ProtocolHolder o = Connect(server, OptionFields("Autodetect", false));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "sub"}), Names(o.get(), "/"));
  // Below the root: transfers and listings name the whole path (no CWD).
  EXPECT_EQ((std::vector<std::string>{"b.txt"}), Names(o.get(), "/sub"));
  std::string back;
  EXPECT_EQ(0, ReadBytes(o.get(), "/sub/b.txt", 0, 3, &back));
  EXPECT_EQ("bbb", back);
  EXPECT_EQ(0, server.CountCommands("CWD sub"));
  EXPECT_EQ(0, server.CountCommands("MLSD"));
  EXPECT_GE(server.CountCommands("LIST"), 1);
  _FS_FILE_V2 out;
  EXPECT_EQ(6, o->SetFileTime("/a.txt", "", "", "2021-03-04T05:06:07Z", &out, nullptr));
  EXPECT_EQ(0x120u, o->GetCapabilities());

  FakeFtpServer full;
  full.PutFile("/a.txt", "aaa");
  ProtocolHolder withMfmt = Connect(full, OptionFields("Autodetect", false));
  EXPECT_EQ(0x20u, withMfmt->GetCapabilities());
  ASSERT_EQ(0, withMfmt->SetFileTime("/a.txt", "", "", "2021-03-04T05:06:07Z", &out, nullptr));
  EXPECT_GE(full.CountCommands("MFMT 20210304050607 a.txt"), 1);
  EXPECT_EQ(1614834367, full.FileTime("/a.txt"));
}

std::vector<std::string> Temporaries(const FakeFtpServer &server, const std::string &folder) {
  std::vector<std::string> found;
  for (const std::string &name : server.Names(folder))
    if (name.compare(0, 4, ".qf-") == 0) found.push_back(name);
  return found;
}

struct NoOverwriteCase {
  const char *name;
  int renamesServed;  // RNTO commands answered before one is refused (-1 none)
  int result;         // of the upload
  const char *after;  // the bytes under the name afterwards
};

class NoOverwriteRenames : public FakeServerCase,
                           public ::testing::WithParamInterface<NoOverwriteCase> {};

// A server that will not rename over an existing file: the old file moves
// aside under a temporary name of ours, the new one takes its name, and only
// then the old one goes. When a rename on the way is refused, the old file is
// what the name holds and nothing else is left.
TEST_P(NoOverwriteRenames, TheOldFileStaysUntilTheNewOneIsInPlace) {
  const NoOverwriteCase &c = GetParam();
  FakeFtpServer::Options options;
  options.renameOverFiles = false;
  FakeFtpServer server(options);
  server.PutFile("/a.txt", "old");
  ProtocolHolder o = Connect(server);
  // The first RNTO (over the old file) is refused by the server itself.
  if (c.renamesServed >= 0) server.AnswerAfter("RNTO", c.renamesServed + 1, "550 Rename refused");
  _FS_FILE_V2 record;
  std::string reason;
  EXPECT_EQ(c.result, UploadBytes(o.get(), "/", "a.txt", "the new bytes", &record, nullptr,
                                  nullptr, false, &reason));
  if (c.result != 0) EXPECT_NE("", reason) << "a failure says why";
  EXPECT_EQ(c.after, server.FileBytes("/a.txt"));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, server.Names("/")) << "a temporary file was left";
  EXPECT_EQ(0, server.CountCommands("DELE a.txt")) << "the old file is never deleted by its name";
  if (c.result != 0) return;
  // The rename right was shown: a second upload takes the same path, not a direct one.
  ASSERT_EQ(0, UploadBytes(o.get(), "/", "a.txt", "newer", &record));
  EXPECT_EQ("newer", server.FileBytes("/a.txt"));
  EXPECT_EQ(0, server.CountCommands("STOR a.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NoOverwriteRenames,
    ::testing::Values(NoOverwriteCase{"EveryRenameServed", -1, 0, "the new bytes"},
                      // Moving the old file aside is refused while our own temporary
                      // renames: this file is refused, not the account's right to rename.
                      NoOverwriteCase{"AsideRefused", 0, 22, "old"},
                      // The new file's rename into place is refused: the old one comes back.
                      NoOverwriteCase{"IntoPlaceRefused", 1, 9, "old"}),
    [](const auto &info) { return std::string(info.param.name); });

// A server without SIZE that gives folders a time too (MDTM answers for
// them) and does not rename over what stands under a name: a folder under
// an upload's name is told from a file by the folder's listing, so it is
// never moved aside for the file. The upload fails with the reason and the
// folder stays as it was.
TEST_F(FakeServerCase, AFolderUnderTheNameIsNeverMovedAsideOnAServerWithoutSize) {
  FakeFtpServer::Options options;
  options.renameOverFiles = false;
  FakeFtpServer server(options);
  server.PutFolder("/f");
  server.PutFolder("/f/Keep");
  server.PutFile("/f/Keep/inside.txt", "inside");
  server.AddFault({[](const std::string &line) { return line.compare(0, 5, "SIZE ") == 0; },
                   "502 Command not implemented"});
  server.AddFault({[](const std::string &line) { return line == "MDTM f/Keep"; },
                   "213 20200101000000"});
  ProtocolHolder o = Connect(server);
  _FS_FILE_V2 record;
  std::string reason;
  EXPECT_EQ(9, UploadBytes(o.get(), "/f", "Keep", "the new bytes", &record, nullptr, nullptr,
                           false, &reason));
  EXPECT_NE("", reason) << "a failure says why";
  EXPECT_EQ(0, server.CountCommands("RNFR f/Keep")) << "the folder was moved";
  EXPECT_FALSE(server.HasFile("/f/Keep"));
  EXPECT_EQ(std::vector<std::string>{"Keep"}, server.Names("/f")) << "a temporary file was left";
  EXPECT_EQ("inside", server.FileBytes("/f/Keep/inside.txt"));
}

// The new file's rename into place and the old one's way back are both
// refused: the old bytes stay under the aside name they stood under. That
// copy is the user's data: no listing removes it while its name holds no
// file, however old it looks (the next run's included); once a new file
// stands under the name, the object that kept it removes it at once, and
// any later listing does.
TEST_F(FakeServerCase, AnOldFileKeptAsideStaysUntilItsNameHoldsAFileAgain) {
  FakeFtpServer::Options options;
  options.renameOverFiles = false;
  FakeFtpServer server(options);
  server.PutFile("/a.txt", "old", 1000);
  ProtocolHolder o = Connect(server);
  auto keepAside = [&](IProtocol_V2 *object) {
    server.AnswerAfter("RNTO", 2, "550 Rename refused", 2);
    _FS_FILE_V2 record;
    EXPECT_EQ(9, UploadBytes(object, "/", "a.txt", "the new bytes", &record));
    EXPECT_FALSE(server.HasFile("/a.txt"));
    return Temporaries(server, "/");
  };
  const std::vector<std::string> aside = keepAside(o.get());
  ASSERT_EQ(1u, aside.size());
  EXPECT_EQ("old", server.FileBytes("/" + aside[0]));
  EXPECT_TRUE(Names(o.get(), "/").empty());
  ProtocolHolder nextRun = Connect(server);
  EXPECT_TRUE(Names(nextRun.get(), "/").empty());
  EXPECT_EQ(aside, Temporaries(server, "/")) << "written long ago, yet kept";
  EXPECT_EQ(0, server.CountCommands("DELE " + aside[0]));

  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(o.get(), "/", "a.txt", "the new bytes", &record));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, server.Names("/"))
      << "removed by the object that kept it";

  keepAside(o.get());
  ASSERT_EQ(0, UploadBytes(nextRun.get(), "/", "a.txt", "the newest bytes", &record));
  EXPECT_EQ(1u, Temporaries(server, "/").size()) << "another object's upload does not know it";
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, Names(nextRun.get(), "/"));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, server.Names("/")) << "a listing removes it";
  EXPECT_EQ("the newest bytes", server.FileBytes("/a.txt"));
}

TEST_F(FakeServerCase, AStoredFileOfAnotherSizeIsAFailureAndTheOldFileStays) {
  FakeFtpServer server;
  server.PutFile("/a.txt", "old");
  ProtocolHolder o = Connect(server);
  server.CutNextStore(4);
  _FS_FILE_V2 record;
  std::string reason;
  EXPECT_EQ(9, UploadBytes(o.get(), "/", "a.txt", "the new bytes", &record, nullptr, nullptr,
                           false, &reason));
  EXPECT_NE(std::string::npos, reason.find("4 of 13 bytes")) << reason;
  EXPECT_EQ("old", server.FileBytes("/a.txt"));
  EXPECT_EQ(std::vector<std::string>{"a.txt"}, server.Names("/")) << "a temporary file was left";
  EXPECT_TRUE(log.Contains("stored 4 of 13 bytes"));
}

struct TimeSettingCase {
  const char *name;
  bool mfmt;     // FEAT lists MFMT
  bool mdtmSet;  // "MDTM <time> <name>" sets the time
  int result;    // of SetFileTime
  const char *command;  // the command that set it ("" none)
};

class TimeSetting : public FakeServerCase,
                    public ::testing::WithParamInterface<TimeSettingCase> {};

// MFMT where FEAT lists it, else the MDTM form where the server takes it
// (proven once by reading the time back), else 6 without asking again.
TEST_P(TimeSetting, SetsTheModificationTimeWhereTheServerCan) {
  const TimeSettingCase &c = GetParam();
  FakeFtpServer::Options options;
  options.mfmt = c.mfmt;
  options.mdtmSet = c.mdtmSet;
  FakeFtpServer server(options);
  server.PutFile("/a.txt", "aaa", 1000);
  server.PutFile("/b.txt", "bbb", 1000);
  ProtocolHolder o = Connect(server);
  for (const char *id : {"/a.txt", "/b.txt"}) {
    SCOPED_TRACE(id);
    _FS_FILE_V2 out;
    EXPECT_EQ(c.result, o->SetFileTime(id, "", "2021-03-04T05:06:07.000Z",
                                       "2021-03-04T05:06:07.000Z", &out, nullptr));
    EXPECT_EQ(c.result == 0 ? 1614834367 : 1000, server.FileTime(id));
    if (c.result == 0) EXPECT_EQ("2021-03-04T05:06:07.000Z", out.modtime);
  }
  if (c.command[0]) {
    EXPECT_EQ(1, server.CountCommands(std::string(c.command) + " 20210304050607 a.txt"));
    EXPECT_EQ(1, server.CountCommands(std::string(c.command) + " 20210304050607 b.txt"));
  }
  EXPECT_LE(server.CountCommands("MDTM 2021"), 2) << "a refused MDTM form is not asked again";
  if (!c.mdtmSet && !c.mfmt) EXPECT_EQ(1, server.CountCommands("MDTM 2021"));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TimeSetting,
    ::testing::Values(TimeSettingCase{"Mfmt", true, false, 0, "MFMT"},
                      TimeSettingCase{"MdtmWithATime", false, true, 0, "MDTM"},
                      TimeSettingCase{"Neither", false, false, 6, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A server that stores control characters and trailing blanks as "_" while
// it answers 250 to the rename: a trailing blank is found out by looking the
// name up after storing, the upload fails with the reason, and the stray
// file of ours goes; control characters, which no FTP transfer can name, are
// refused before anything is sent. Other files, also ones of the same size
// and a similar name, stay.
TEST_F(FakeServerCase, AFileStoredUnderAnotherNameIsAFailureAndLeavesNothing) {
  FakeFtpServer::Options options;
  options.mapNames = true;
  FakeFtpServer server(options);
  server.PutFile("/tab_hare", "12345678");  // same size, not our name's form
  server.PutFile("/kept.txt", "kept");
  ProtocolHolder o = Connect(server);
  const std::vector<std::string> before = server.Names("/");
  const std::pair<std::string, std::string> names[] = {{"tab\there", "control character"},
                                                        {"trailing space ", "another"},
                                                        {"bell\a", "control character"}};
  for (const auto &[name, why] : names) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 record;
    std::string reason;
    EXPECT_EQ(23, UploadBytes(o.get(), "/", name, "12345678", &record, nullptr, nullptr, false,
                              &reason));
    EXPECT_NE(std::string::npos, reason.find(why)) << reason;
    EXPECT_EQ(before, server.Names("/")) << "a stray or temporary file was left";
    _FS_FILE_V2 folder;
    folder.filename = name;
    char *extra = nullptr;
    EXPECT_EQ(23, o->CreateDirectoryW("/", &folder, &extra));
    EXPECT_NE(nullptr, extra);
    o->FreeMem(extra);
    EXPECT_EQ(before, server.Names("/")) << "a stray folder was left";
  }
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(o.get(), "/", "plain name.txt", "12345678", &record));
  EXPECT_EQ("12345678", server.FileBytes("/plain name.txt"));
}

// The server goes away in the middle of an upload and before the temporary
// can be removed: the next upload of that file removes the leftover.
TEST_F(FakeServerCase, ALeftoverTemporaryGoesWithTheNextUploadOfItsFile) {
  FakeFtpServer server;
  ProtocolHolder o = Connect(server);
  server.DropTransferAfter(70000);
  server.RefuseNext("DELE", 1);
  _FS_FILE_V2 record;
  EXPECT_EQ(9, UploadBytes(o.get(), "/", "a.bin", PatternBytes(300000, 2), &record));
  const std::vector<std::string> left = Temporaries(server, "/");
  ASSERT_EQ(1u, left.size()) << "the fault left no temporary";
  EXPECT_EQ(0u, left[0].rfind(ftp::TemporaryName("a.bin").substr(0, 13), 0)) << left[0];
  ASSERT_EQ(0, UploadBytes(o.get(), "/", "a.bin", PatternBytes(300000, 2), &record));
  EXPECT_TRUE(Temporaries(server, "/").empty());
  EXPECT_EQ(std::vector<std::string>{"a.bin"}, server.Names("/"));
}

// A later run (a new object) finds leftovers in a listing, which does not
// show them, and removes those not written for minutes by the server's
// clock, whichever file they were for and whether or not it uploads
// anything; a fresh one another upload may be writing stays, and so does a
// name that only resembles ours (the older form without the file's hash),
// which is listed as the ordinary file it is.
TEST_F(FakeServerCase, StaleTemporariesGoWhenAListingShowsThem) {
  FakeFtpServer server;
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const std::string own = ftp::TemporaryName("a.bin");
  const std::string staleOwn = own.substr(0, 13) + "0123456789abcdef.part";
  const std::string liveOwn = own.substr(0, 13) + "fedcba9876543210.part";
  const std::string otherFile = ftp::TemporaryName("b.bin").substr(0, 13) + "0123456789abcdef.part";
  const std::string olderForm = ".qf-00112233445566ff.part";
  server.PutFile("/" + staleOwn, "partial", now - 3600);
  server.PutFile("/" + liveOwn, "being written", now - 60);
  server.PutFile("/" + otherFile, "partial", now - 3600);
  server.PutFile("/" + olderForm, "a user's file", now - 3600);
  server.PutFile("/kept.txt", "kept", now - 3600);
  ProtocolHolder o = Connect(server);
  EXPECT_EQ((std::vector<std::string>{olderForm, "kept.txt"}), Names(o.get(), "/"));
  std::vector<std::string> left = server.Names("/");
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{liveOwn, olderForm, "kept.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, left) << "the stale ones go, and the empty file that read the clock";
  EXPECT_EQ("a user's file", server.FileBytes("/" + olderForm));
  EXPECT_EQ(2u, log.Count("removes a stale temporary file"));
}

// A LIST-only server that lists in its local time, ten hours west of UTC: a
// temporary another client is writing right now looks ten hours old in the
// listing. Its time is read from the server (MDTM, UTC) before anything is
// removed, so it stays, also when this object then uploads the same file.
TEST_F(FakeServerCase, ALiveTemporaryListedInLocalTimeStays) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.listTimeShift = -36000;
  FakeFtpServer server(options);
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const std::string live = ftp::TemporaryName("a.bin");
  server.PutFile("/" + live, "being written", now);
  ProtocolHolder o = Connect(server);
  EXPECT_TRUE(Names(o.get(), "/").empty());
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(o.get(), "/", "a.bin", "new bytes", &record));
  EXPECT_TRUE(Names(o.get(), "/") == std::vector<std::string>{"a.bin"});
  EXPECT_EQ(std::vector<std::string>{live}, Temporaries(server, "/"));
  EXPECT_EQ("being written", server.FileBytes("/" + live));
}

struct ListingCase {
  const char *name;
  const char *text;
  std::vector<std::string> files;    // names listed as files
  std::vector<std::string> folders;  // names listed as folders
  const char *firstTime;             // modtime of the first entry
  int skipped;                       // lines logged as skipped
};

class Listings : public FakeServerCase, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(Listings, EachFormIsRead) {
  const ListingCase &c = GetParam();
  FakeFtpServer::Options options;
  options.mlsd = false;
  FakeFtpServer server(options);
  server.SetListing("/", c.text);
  // The UNIX form's link leads to a folder: the server changes into it.
  server.PutFolder("/link");
  ProtocolHolder o = Connect(server);
  RecordingFileList list;
  ASSERT_EQ(0, o->GetFileList("/", &list, nullptr));
  std::vector<std::string> files, folders;
  for (const auto &e : list.Entries()) {
    (e.IsFolder() ? folders : files).push_back(e.filename);
    EXPECT_EQ("/" + e.filename, e.id);
  }
  EXPECT_EQ(c.files, files);
  EXPECT_EQ(c.folders, folders);
  ASSERT_FALSE(list.Entries().empty());
  EXPECT_EQ(c.firstTime, list.Entries()[0].modtime);
  EXPECT_EQ(static_cast<size_t>(c.skipped), log.Count("skipped listing line"));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Listings,
    ::testing::Values(
        ListingCase{"Unix",
                    "total 8\r\n"
                    "-rw-r--r--  1 alice staff 1234 Nov 30  2019 notes.txt\r\n"
                    "drwxr-x---  3 alice staff 4096 Nov 30  2019 photos\r\n"
                    "lrwxrwxrwx  1 alice staff    9 Nov 30  2019 link -> photos\r\n"
                    "garbage that is no listing line\r\n",
                    {"notes.txt"}, {"photos", "link"}, "2019-11-30T00:00:00.000Z", 2},
        ListingCase{"MsDos",
                    "03-05-19  08:15AM       <DIR>          photos\r\n"
                    "11-30-98  12:05PM               1234 notes.txt\r\n",
                    {"notes.txt"}, {"photos"}, "2019-03-05T08:15:00.000Z", 0},
        ListingCase{"Vms",
                    "REPORT.TXT;3  12  5-MAR-2019 08:15 [USER] (RWED,RWED,RE,)\r\n"
                    "PHOTOS.DIR;1  1  1-JAN-2020 00:00 [USER] (RWE,RWE,RE,RE)\r\n",
                    {"REPORT.TXT"}, {"PHOTOS"}, "2019-03-05T08:15:00.000Z", 0},
        ListingCase{"Eplf",
                    "+i8388621.29609,m824255902,/,\tdev\r\n"
                    "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF\r\n",
                    {"RFCEPLF"}, {"dev"}, "1996-02-13T23:58:22.000Z", 0},
        ListingCase{"DosHeader",
                    "size date time name\r\n"
                    "3021 Jan-16-2002 11:14:00 report.txt\r\n"
                    "0 Jan-16-2002 11:14:00 archive <DIR>\r\n"
                    "no date at all\r\n",
                    {"report.txt"}, {"archive"}, "2002-01-16T11:14:00.000Z", 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct DotFileCase {
  const char *name;
  const char *listOptionReply;  // the server's answer to "LIST -a" ("" takes it)
  int listAllCommands;          // "LIST -a" sent over three listings
};

class DotFiles : public FakeServerCase, public ::testing::WithParamInterface<DotFileCase> {};

// A LIST-only server that hides names beginning with "." from a plain LIST:
// they are listed (without "." and "..") where it takes "LIST -a", and the
// folder the engine creates is found again; where it refuses the option, the
// plain listing still comes.
TEST_P(DotFiles, AreListedWhereTheServerTakesListA) {
  const DotFileCase &c = GetParam();
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.hideDotFiles = true;
  options.listOptionReply = c.listOptionReply;
  FakeFtpServer server(options);
  server.PutFile("/.dotfile", "dot");
  server.PutFile("/plain.txt", "plain");
  server.PutFolder("/sub");
  server.PutFile("/sub/.inner", "inner");
  ProtocolHolder o = Connect(server);
  const bool takesAll = c.listOptionReply[0] == 0;
  const std::vector<std::string> root =
      takesAll ? std::vector<std::string>{".dotfile", "plain.txt", "sub"}
               : std::vector<std::string>{"plain.txt", "sub"};
  EXPECT_EQ(root, Names(o.get(), "/"));
  EXPECT_EQ(takesAll ? std::vector<std::string>{".inner"} : std::vector<std::string>{},
            Names(o.get(), "/sub"));
  EXPECT_EQ(root, Names(o.get(), "/"));
  EXPECT_EQ(c.listAllCommands, server.CountCommands("LIST -a"));
  EXPECT_FALSE(log.Contains("exec error")) << "a refused option is no failure";
  if (!takesAll) return;
  _FS_FILE_V2 folder;
  folder.filename = ".hidden dir";
  ASSERT_EQ(0, o->CreateDirectoryW("/", &folder, nullptr));
  EXPECT_EQ("/.hidden dir", folder.id);
  EXPECT_TRUE(folder.IsFolder());
  std::string bytes;
  _FS_FILE_V2 info;
  ASSERT_EQ(0, o->GetFileInfo("/sub/.inner", &info, nullptr));
  EXPECT_EQ(5, info.size);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DotFiles,
    ::testing::Values(DotFileCase{"TakesListA", "", 3},
                      DotFileCase{"RefusesTheOption", "501 Unknown option", 1},
                      DotFileCase{"AnswersNothingToTheOption", "450 No files found", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FakeServerCase, TheDosHeaderFormStaysForLaterListings) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  FakeFtpServer server(options);
  server.PutFolder("/later");
  server.SetListing("/", "size date time name\r\n12 Jan-16-2002 11:14:00 first.txt\r\n");
  server.SetListing("/later", "7 Feb-01-2003 01:02:03 second.txt\r\n");
  ProtocolHolder o = Connect(server);
  auto *protocol = static_cast<ftp::Protocol *>(o.get());
  EXPECT_FALSE(protocol->DosMode());
  EXPECT_EQ(std::vector<std::string>{"first.txt"}, Names(o.get(), "/"));
  EXPECT_TRUE(protocol->DosMode());
  // No header here: still read in the DOS form.
  RecordingFileList list;
  ASSERT_EQ(0, o->GetFileList("/later", &list, nullptr));
  ASSERT_EQ(1u, list.Count());
  EXPECT_EQ("second.txt", list.Entries()[0].filename);
  EXPECT_EQ("/later/second.txt", list.Entries()[0].id);
  EXPECT_EQ(7, list.Entries()[0].size);
}

TEST_F(FakeServerCase, NamesInTheLocalCodePage) {
  FakeFtpServer::Options options;
  options.utf8 = false;
  options.mlsd = false;
  FakeFtpServer server(options);
  server.PutFile("/caf\xe9.txt", "latin-1 name");
  ProtocolHolder o = NewFtpObject(false);
  o->SetOpt("option_fields", OptionFields("Local charset", false).c_str());
  o->SetOpt("local_charset", "ISO-8859-1");
  ASSERT_EQ(0, o->Connect(nullptr, FtpAuth(server.Url(), "tester", "secret").c_str()));
  EXPECT_EQ(0, server.CountCommands("OPTS UTF8"));
  RecordingFileList list;
  ASSERT_EQ(0, o->GetFileList("/", &list, nullptr));
  ASSERT_EQ(1u, list.Count());
  EXPECT_EQ("caf\xc3\xa9.txt", list.Entries()[0].filename) << "shown in UTF-8";
  EXPECT_EQ("/caf\xc3\xa9.txt", list.Entries()[0].id) << "ids are UTF-8, as the host keeps them";
  std::string bytes;
  EXPECT_EQ(0, ReadBytes(o.get(), list.Entries()[0].id, 0, 12, &bytes));
  EXPECT_EQ("latin-1 name", bytes);
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(o.get(), "/", "r\xc3\xa9sum\xc3\xa9.txt", "cv", &record));
  EXPECT_TRUE(server.HasFile("/r\xe9sum\xe9.txt")) << "stored under its latin-1 bytes";
  EXPECT_EQ("r\xc3\xa9sum\xc3\xa9.txt", record.filename);
}

struct EncodingCase {
  const char *name;
  bool utf8;                  // FEAT lists UTF8
  bool optsUtf8;              // "OPTS UTF8 ON" is accepted (else 504)
  const char *charset;        // the option's choice
  std::string existing;       // the server's bytes of a file already there ("" none)
  std::string existingShown;  // its name as listed
  // UTF-8 names to store -> the server's bytes they are stored as ("" refused).
  std::vector<std::pair<std::string, std::string>> uploads;
};

class NameEncodings : public FakeServerCase, public ::testing::WithParamInterface<EncodingCase> {};

// A name goes out in one encoding, is read back in the same one, and a name
// the chosen charset cannot hold is refused with its reason, never sent in
// another encoding. A second object (the next run) lists the same names.
TEST_P(NameEncodings, NamesComeBackAsTheyWent) {
  const EncodingCase &c = GetParam();
  FakeFtpServer::Options options;
  options.utf8 = c.utf8;
  options.optsUtf8 = c.optsUtf8;
  options.mlsd = false;  // names in LIST lines
  FakeFtpServer server(options);
  std::vector<std::string> expected;
  if (!c.existing.empty()) {
    server.PutFile("/" + c.existing, "there before");
    expected.push_back(c.existingShown);
  }
  ProtocolHolder o = Connect(server, OptionFields(c.charset, false));
  EXPECT_EQ(expected, Names(o.get(), "/"));  // the engine lists the target first
  for (const auto &upload : c.uploads) {
    SCOPED_TRACE(upload.first);
    _FS_FILE_V2 record;
    std::string reason;
    const size_t before = server.Names("/").size();
    const int rc = UploadBytes(o.get(), "/", upload.first, "bytes of " + upload.first, &record,
                               nullptr, nullptr, false, &reason);
    if (upload.second.empty()) {
      EXPECT_EQ(23, rc);
      EXPECT_NE(std::string::npos, reason.find("character set")) << reason;
      EXPECT_EQ(before, server.Names("/").size()) << "nothing is sent in another encoding";
      _FS_FILE_V2 folder;
      folder.filename = upload.first;
      EXPECT_EQ(23, o->CreateDirectoryW("/", &folder, nullptr));
      continue;
    }
    ASSERT_EQ(0, rc) << reason;
    EXPECT_TRUE(server.HasFile("/" + upload.second));
    EXPECT_EQ(upload.first, record.filename);
    expected.push_back(upload.first);
  }
  std::sort(expected.begin(), expected.end());
  auto sorted = [&](IProtocol_V2 *object) {
    std::vector<std::string> names = Names(object, "/");
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(expected, sorted(o.get()));
  ProtocolHolder next = Connect(server, OptionFields(c.charset, false));
  EXPECT_EQ(expected, sorted(next.get())) << "the next run reads the same names";
}

const std::string kCafe = "caf\xc3\xa9 \xe2\x82\xac.txt";  // "café €.txt"
const std::string kCafeCp1252 = "caf\xe9 \x80.txt";
const std::string kNihon = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // "日本.txt"

INSTANTIATE_TEST_SUITE_P(
    Servers, NameEncodings,
    ::testing::Values(
        EncodingCase{"FeatListsUtf8ButOptsIsRefused", true, false, "Autodetect", "", "",
                     {{kCafe, kCafe}, {kNihon, kNihon}}},
        // A server without UTF-8 gets new names in the local charset, and
        // those it cannot hold in UTF-8, whatever names it holds already.
        EncodingCase{"ListingInUtf8", false, false, "Autodetect", "\xc3\xbc.txt", "\xc3\xbc.txt",
                     {{kCafe, kCafeCp1252}, {kNihon, kNihon}}},
        EncodingCase{"ListingInTheLocalCodePage", false, false, "Autodetect", "caf\xe9.txt",
                     "caf\xc3\xa9.txt", {{kCafe, kCafeCp1252}, {kNihon, kNihon}}},
        EncodingCase{"NothingToGoBy", false, false, "Autodetect", "", "",
                     {{kNihon, kNihon}, {kCafe, kCafeCp1252}}},
        EncodingCase{"LocalCharsetChosen", true, true, "Local charset", "", "",
                     {{kCafe, kCafeCp1252}, {kNihon, ""}}},
        EncodingCase{"Utf8Forced", false, false, "Force UTF-8", "", "",
                     {{kCafe, kCafe}, {kNihon, kNihon}}}),
    [](const auto &info) { return std::string(info.param.name); });


// What the engine shows of a failure: the server's own reply, as the extra
// text of the operation, or, for Connect (which has none), through the
// manager under "last_error".
TEST_F(FakeServerCase, FailuresCarryTheServersReply) {
  FakeFtpServer server;
  server.PutFile("/here.txt", "here");
  RecordingManager manager;
  ProtocolHolder refused = NewFtpObject(false, &manager);
  EXPECT_NE(0, refused->Connect(nullptr, FtpAuth(server.Url(), "tester", "wrong").c_str()));
  std::string pid, reason;
  ASSERT_TRUE(manager.LastSet(kLastErrorKey, &pid, &reason));
  EXPECT_EQ("530 Login incorrect", reason);

  ProtocolHolder o = Connect(server);
  struct Case {
    const char *what;
    std::function<int()> run;
    const char *reason;
  } cases[] = {
      {"read of a missing file",
       [&] {
         std::string bytes;
         return ReadBytes(o.get(), "/gone.txt", 0, 10, &bytes);
       },
       "550 No such file"},  // the fake's answer to RETR (a whole read asks no SIZE)
      {"upload into a missing folder",
       [&] {
         _FS_FILE_V2 record;
         return UploadBytes(o.get(), "/nowhere", "a.txt", "bytes", &record);
       },
       "553 No such folder"},
      {"folder made in a missing folder",
       [&] {
         _FS_FILE_V2 folder;
         folder.filename = "sub";
         conformance::Extra x(o.get());
         return o->CreateDirectoryW("/nowhere", &folder, &x);
       },
       "550 Cannot create"},
      {"delete of a missing file",
       [&] {
         conformance::Extra x(o.get());
         return o->Delete("/gone.txt", &x);
       },
       "550 Cannot delete"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(0, c.run());
    EXPECT_EQ(c.reason, conformance::LastExtraText());
  }
  // A success leaves no text behind for the next failure.
  std::string bytes;
  EXPECT_EQ(0, ReadBytes(o.get(), "/here.txt", 0, 4, &bytes));
  EXPECT_EQ("", conformance::LastExtraText());
}

// A listing whose lines a name with a line break split, and one that shows
// one name twice: the file "x" is listed once as itself and read whole;
// the name cut by its line break, and each of two entries of one name, is
// listed with an id that every operation refuses, saying why.
TEST_F(FakeServerCase, NamesThatCannotBeToldApartAreListedButNeverRead) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  FakeFtpServer server(options);
  server.PutFolder("/cut");
  server.PutFolder("/twice");
  server.PutFile("/cut/x", "the thirty bytes of the file x");
  const std::string x = "-rw-r--r--    1 ftp      ftp      30 Sep 13  2020 x\r\n";
  server.SetListing("/cut", x + "-rw-r--r--    1 ftp      ftp       4 Sep 13  2020 x\r\ny.txt\r\n");
  server.SetListing("/twice", x + x);
  ProtocolHolder o = Connect(server);
  const struct {
    const char *folder;
    std::vector<std::string> names;  // as listed
    const char *refusal;             // of each entry but "x" in /cut
  } cases[] = {{"/cut", {"x", "x\ny.txt"}, "line break"},
               {"/twice", {"x", "x"}, "two items of this name"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    RecordingFileList list;
    ASSERT_EQ(0, o->GetFileList(c.folder, &list, nullptr));
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    EXPECT_EQ(c.names, names);
    for (const auto &e : list.Entries()) {
      SCOPED_TRACE(e.id);
      std::string bytes;
      conformance::Extra extra(o.get());
      _FS_FILE_V2 info;
      const int found = o->GetFileInfo(e.id.c_str(), &info, &extra);
      if (std::string(c.folder) == "/cut" && e.filename == "x") {
        EXPECT_EQ(0, found);
        EXPECT_EQ(0, conformance::ReadBytes(o.get(), e.id, 0, 30, &bytes));
        EXPECT_EQ("the thirty bytes of the file x", bytes);
        continue;
      }
      EXPECT_EQ(23, found);
      EXPECT_NE(std::string::npos, extra.Text().find(c.refusal)) << extra.Text();
      EXPECT_EQ(23, conformance::ReadBytes(o.get(), e.id, 0, 4, &bytes));
    }
  }
}

// A server that ends its listing lines with LF alone: a name of a CR alone
// ends its line where the name begins, and the next line is the next
// entry, read as one (not as the rest of that name); a line that cannot be
// an entry of its own (empty, or no entry's form) is the rest of the name
// before it. LIST and MLSD alike; the names holding a line break are each
// listed, with an id every operation refuses.
TEST_F(FakeServerCase, ListingLinesEndedByLfAloneAreEachAnEntry) {
  for (const bool mlsd : {false, true}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    const auto lfServer = LfListingServer(mlsd, "/t");
    FakeFtpServer &server = *lfServer;
    ProtocolHolder o = Connect(server);
    RecordingFileList list;
    ASSERT_EQ(0, o->GetFileList("/t", &list, nullptr));
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    EXPECT_EQ((std::vector<std::string>{"\n", "\nlater.txt", "\n (2)", "next.txt", "x"}), names);
    for (const auto &e : list.Entries()) {
      SCOPED_TRACE(testing::PrintToString(e.filename));
      conformance::Extra extra(o.get());
      _FS_FILE_V2 info;
      const bool plain = e.filename == "next.txt" || e.filename == "x";
      EXPECT_EQ(plain ? 0 : 23, o->GetFileInfo(e.id.c_str(), &info, &extra));
      if (!plain) EXPECT_NE(std::string::npos, extra.Text().find("line break")) << extra.Text();
    }
  }
}

// A folder "docs" with three files beside an empty folder "docs<CR>", and a
// file "e" beside "e<CR>", of another client: the server lists them in
// lines ending "docs\r\n" and "docs\r\r\n" (LIST and MLSD alike). "docs" and
// "e" are listed as themselves, and read and written as themselves; only
// the names holding the CR are listed with an id every operation refuses,
// saying why.
TEST_F(FakeServerCase, ANameBesideItsTwinWithATrailingCrIsItself) {
  for (const bool mlsd : {false, true}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    FakeFtpServer::Options options;
    options.mlsd = mlsd;
    FakeFtpServer server(options);
    server.PutFolder("/t/docs");
    server.PutFolder("/t/docs\r");
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
      server.PutFile(std::string("/t/docs/") + name, std::string("in docs: ") + name);
    server.PutFile("/t/e", "the file e");
    server.PutFile("/t/e\r", "the other e");
    ProtocolHolder o = Connect(server);
    RecordingFileList list;
    ASSERT_EQ(0, o->GetFileList("/t", &list, nullptr));
    std::map<std::string, std::string> ids;  // name -> id
    for (const auto &e : list.Entries()) ids[e.filename] = e.id;
    ASSERT_EQ(4u, ids.size()) << testing::PrintToString(ids);
    ASSERT_EQ(1u, ids.count("docs"));
    ASSERT_EQ(1u, ids.count("e"));
    RecordingFileList docs;
    ASSERT_EQ(0, o->GetFileList(ids["docs"].c_str(), &docs, nullptr));
    ASSERT_EQ(3u, docs.Count());
    for (const auto &e : docs.Entries()) {
      std::string bytes;
      EXPECT_EQ(0, ReadBytes(o.get(), e.id, 0, 14, &bytes));
      EXPECT_EQ("in docs: " + e.filename, bytes);
    }
    std::string bytes;
    EXPECT_EQ(0, ReadBytes(o.get(), ids["e"], 0, 10, &bytes));
    EXPECT_EQ("the file e", bytes);
    _FS_FILE_V2 record;
    ASSERT_EQ(0, UploadBytes(o.get(), ids["docs"], "a.txt", "changed", &record));
    EXPECT_EQ("changed", server.FileBytes("/t/docs/a.txt"));
    EXPECT_EQ(std::vector<std::string>(), server.Names("/t/docs\r"));
    ids.erase("docs");
    ids.erase("e");
    for (const auto &[name, id] : ids) {
      SCOPED_TRACE(testing::PrintToString(name));
      conformance::Extra extra(o.get());
      _FS_FILE_V2 info;
      EXPECT_EQ(23, o->GetFileInfo(id.c_str(), &info, &extra));
      EXPECT_NE(std::string::npos, extra.Text().find("line break")) << extra.Text();
    }
    EXPECT_EQ("the other e", server.FileBytes("/t/e\r"));
  }
}

}  // namespace
