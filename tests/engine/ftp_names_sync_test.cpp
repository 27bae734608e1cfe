// End to end through the real loader, engine and ftp and sftp plug-ins:
// against the in-process fake FTP server taught what other servers do
// (refuse "OPTS UTF8 ON" while announcing UTF8, list only with LIST hiding
// dotfiles without "-a", set times only with "MDTM <time> <name>", store
// names with control characters under others), and against proftpd, vsftpd
// and sshd. A nested tree with non-ASCII names, dotfiles and a 0-byte file goes
// up and comes back byte for byte, times to the second, and a second run
// copies nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <QCoreApplication>
#include <QString>
#include <QTreeWidget>

#include "account/report/report.h"
#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

constexpr const char kFtpIds[] = "ftp;ftps;ad_ftp";

// The tree of the issue and what a user's folder holds besides: names only
// UTF-8 can hold, dotfiles, an empty file, times with seconds.
const std::map<std::string, std::string> &TreeFiles() {
  static const std::map<std::string, std::string> files = {
      {"jp/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80/"
       "\xf0\x9f\x99\x82 smile.txt",
       "smile"},
      {"jp/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80/"
       "plain.txt",
       "plain"},
      {"jp/ascii/b.txt", "b"},
      {"caf\xc3\xa9 \xe2\x82\xac.txt", "cafe"},
      {".dotfile", "dot"},
      {".hidden dir/inner.txt", "inner"},
      {"empty.dat", ""},
      {"a/b/deep.txt", PatternBytes(200000, 9)},
      {"same/same/x.txt", "in a folder of its parent's name"},
  };
  return files;
}

class FakeFtpSync : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    ftp = registry.Find(kFtpIds);
    ASSERT_TRUE(pebblefold && ftp) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    src = dir / "src";
    MakeFolder(src);
    int64_t when = 1557119166;  // 2019-05-06T05:06:06Z: an old file, seconds that a listing drops
    for (const auto &file : TreeFiles()) WriteFile(src + "/" + file.first, file.second, when += 7);
  }

  std::shared_ptr<_SYNCOBJ> Profile(Protocol *from, const std::string &fromSide, Protocol *to,
                                    const std::string &toSide) {
    return MakeProfile(from, to,
                       "{\"name\":\"fake ftp\",\"from\":" + fromSide + ",\"to\":" + toSide +
                           ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":"
                           "\"manual\"}}");
  }

  std::string FtpSide(const FakeFtpServer &server, const std::string &folder) {
    return SideJson(kFtpIds, folder, "", FtpAuth(server.Url(), "tester", "secret"));
  }

  // Up into the server's folder /dest, then back into a local folder: both
  // runs copy every file, the second of each copies nothing.
  void UpAndBack(FakeFtpServer &server) {
    server.PutFolder("/dest");
    const auto up = Profile(pebblefold, SideJson("pebblefold", src), ftp, FtpSide(server, "/dest"));
    ExpectRuns(up);
    const std::string back = dir / "back";
    MakeFolder(back);
    ExpectRuns(Profile(ftp, FtpSide(server, "/dest"), pebblefold, SideJson("pebblefold", back)));
    ExpectSameFiles(src, back, true);
    ExpectSameFiles(back, src, true);
  }

  void ExpectRuns(const std::shared_ptr<_SYNCOBJ> &profile) {
    const RunResult first = RunEngine(profile, window, services);
    ASSERT_EQ(first.run, 0);
    EXPECT_TRUE(first.outcome.Success()) << "failed " << first.outcome.failed << ", problems "
                                         << first.outcome.problems;
    EXPECT_EQ(first.outcome.files, TreeFiles().size());
    const RunResult second = RunEngine(profile, window, services);
    ASSERT_EQ(second.run, 0);
    EXPECT_TRUE(second.outcome.Success());
    EXPECT_EQ(second.outcome.files, 0u) << "a second run copies nothing";
  }

  // Two runs of a profile whose one local file, the changed "café.txt",
  // goes into a server folder holding it in Latin-1 bytes: the first copies
  // it, the second nothing, and after each the folder (`held`: name ->
  // bytes) holds that one file in its own bytes with the new content.
  void ExpectReplacedInPlace(const std::shared_ptr<_SYNCOBJ> &profile,
                             const std::function<std::map<std::string, std::string>()> &held) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const RunResult result = RunEngine(profile, window, services);
      ASSERT_EQ(result.run, 0);
      EXPECT_TRUE(result.outcome.Success()) << "failed " << result.outcome.failed;
      EXPECT_EQ(run == 0 ? 1u : 0u, result.outcome.files);
      const std::map<std::string, std::string> expected = {{"caf\xe9.txt", "changed locally"}};
      EXPECT_EQ(expected, held()) << "replaced, never joined by a second item";
    }
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *ftp = nullptr;
  SyncServices services;
  TempDir dir;
  std::string src;
  TestWindow window;
};

// The server refuses "OPTS UTF8 ON" (504) but announces UTF8: names go out
// and come back in UTF-8, so the folder made for the Japanese name is found
// again and compared.
TEST_F(FakeFtpSync, AServerRefusingOptsUtf8GetsAndGivesUtf8Names) {
  FakeFtpServer::Options options;
  options.optsUtf8 = false;
  FakeFtpServer server(options);
  UpAndBack(server);
  for (const auto &file : TreeFiles()) {
    SCOPED_TRACE(file.first);
    EXPECT_TRUE(server.HasFile("/dest/" + file.first)) << "stored under its UTF-8 bytes";
    EXPECT_TRUE(server.FileBytes("/dest/" + file.first) == file.second);
  }
}

// A LIST-only server that hides dotfiles from a plain LIST, has no MFMT and
// sets times with "MDTM <time> <name>": the times go up with MDTM, and come
// back exact (MDTM for each copied file) although LIST shows minutes or days.
TEST_F(FakeFtpSync, AListOnlyServerSettingTimesWithMdtm) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.mfmt = false;
  options.mdtmSet = true;
  options.hideDotFiles = true;
  FakeFtpServer server(options);
  UpAndBack(server);
  for (const auto &file : TreeFiles()) {
    SCOPED_TRACE(file.first);
    EXPECT_EQ(ModTime(src + "/" + file.first), server.FileTime("/dest/" + file.first));
  }
  EXPECT_EQ(0, server.CountCommands("MFMT"));
}

// A server that stores control characters and trailing blanks as "_" and
// answers the rename with 250: those two files fail with the reason, the
// others are copied, and no stray file is left.
TEST_F(FakeFtpSync, FilesTheServerStoresUnderOtherNamesFail) {
  FakeFtpServer::Options options;
  options.mapNames = true;
  FakeFtpServer server(options);
  server.PutFolder("/dest");
  WriteFile(src + "/tab\there", "tab", 1600000000);
  WriteFile(src + "/trailing space ", "space", 1600000000);
  const RunResult run = RunEngine(
      Profile(pebblefold, SideJson("pebblefold", src), ftp, FtpSide(server, "/dest")), window,
      services);
  ASSERT_EQ(run.run, 0);
  EXPECT_FALSE(run.outcome.Success()) << "the run is not ok";
  EXPECT_EQ(2u, run.outcome.failed);
  EXPECT_EQ(TreeFiles().size() + 2, run.outcome.files);
  for (const char *stray : {"/dest/tab_here", "/dest/trailing space_"})
    EXPECT_FALSE(server.HasFile(stray)) << stray;
  for (const std::string &name : server.Names("/dest"))
    EXPECT_EQ(std::string::npos, name.find(".part")) << name;
  EXPECT_TRUE(log.Contains("the server does not keep this name"));
}

// The same server holding the user's own "keep_" and "x_y" beside the
// local "keep " and "x<DEL>y", which it would store under those names (and
// looks up as sent): run after run, each is a row with its reason, the
// user's files keep their bytes, and nothing of ours is left.
TEST_F(FakeFtpSync, ANameWhoseEndTheServerStoresOtherwiseNeverOverwritesItsTwin) {
  FakeFtpServer::Options options;
  options.mapNames = true;
  FakeFtpServer server(options);
  server.PutFolder("/dest");
  server.PutFile("/dest/keep_", "theirs 1");
  server.PutFile("/dest/x_y", "theirs 2");
  const std::string local = dir / "ends";
  WriteFiles(local, {{"keep ", "mine 1"}, {"x\x7fy", "mine 2"}});
  const auto profile =
      Profile(pebblefold, SideJson("pebblefold", local), ftp, FtpSide(server, "/dest"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    EXPECT_FALSE(result.outcome.Success());
    EXPECT_EQ(2u, rows.Reasons().size());
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
    EXPECT_EQ("theirs 1", server.FileBytes("/dest/keep_"));
    EXPECT_EQ("theirs 2", server.FileBytes("/dest/x_y"));
    EXPECT_EQ((std::vector<std::string>{"keep_", "x_y"}), server.Names("/dest"));
  }
}

// A transfer the server refuses with a reply the plug-in has no case of its
// own for, or one whose end the server never confirms: the failed file's
// row says why in words (the server's reply as it gave it), never a number
// alone and never nothing. A file the server sends whole, shorter than it
// listed it, is no failure: it comes down whole at the length sent.
TEST_F(FakeFtpSync, RefusedOrShortTransfersSayWhy) {
  FakeFtpServer::Options options;
  options.mlsd = false;  // the listing below is the one the engine compares
  FakeFtpServer server(options);
  server.PutFolder("/dest");
  server.PutFolder("/from");
  server.PutFile("/from/whole.txt", "whole file");
  server.PutFile("/from/short.txt", "12345");
  server.SetListing("/from",
                    "-rw-r--r--   1 tester   users          10 Jan 02  2020 whole.txt\r\n"
                    "-rw-r--r--   1 tester   users          10 Jan 02  2020 short.txt\r\n");
  const std::string up = dir / "up";
  const std::string back = dir / "back";
  MakeFolder(up);
  MakeFolder(back);
  WriteFile(up + "/up.txt", "to send", 1600000000);
  // Every command of the verb is answered so (the plug-in's own tries too).
  // An empty reply: the command is carried out and its answer lost.
  const auto refuse = [&](const std::string &verb, const std::string &reply) {
    FakeFtpServer::Fault fault;
    fault.matches = [verb](const std::string &line) { return line.compare(0, verb.size() + 1, verb + " ") == 0; };
    fault.reply = reply;
    fault.afterDoing = reply.empty();
    server.AddFault(fault);
  };
  struct Case {
    const char *what;
    bool upload;
    std::string verb, reply;  // no verb: no refusal
    std::vector<std::string> rows;  // each row begins so
  } cases[] = {
      {"download refused", false, "RETR", "451 Requested action aborted: local error",
       {"Read failed : 451 Requested action aborted: local error",
        "Read failed : 451 Requested action aborted: local error"}},
      {"download never confirmed", false, "RETR", "", {"Read failed : ", "Read failed : "}},
      {"download shorter than listed", false, "", "", {}},
      {"upload refused", true, "STOR", "452 Insufficient storage space",
       {"Upload failed : 452 Insufficient storage space"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RowRecorder rows;
    if (!c.verb.empty()) refuse(c.verb, c.reply);
    const auto profile = c.upload ? Profile(pebblefold, SideJson("pebblefold", up), ftp, FtpSide(server, "/dest"))
                                  : Profile(ftp, FtpSide(server, "/from"), pebblefold, SideJson("pebblefold", back));
    const RunResult run = RunEngine(profile, window, services, &rows);
    server.ClearFaults();
    ASSERT_EQ(run.run, 0);
    std::vector<std::string> told = rows.Reasons();
    std::sort(told.begin(), told.end());
    ASSERT_EQ(c.rows.size(), told.size()) << log.Text().substr(0, 20000);
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(0u, told[i].rfind(c.rows[i], 0)) << told[i];
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
    if (!c.upload && c.rows.empty()) EXPECT_EQ("12345", ReadFile(back + "/short.txt"));
  }
  EXPECT_FALSE(server.HasFile("/dest/up.txt"));
}

// Names FTP cannot bring back, both ways: a name with a line break or a tab,
// or one of the form of our upload temporaries (which listings leave out), is
// refused before anything reaches the server, and a tabbed name on the
// server is not read; each one is a failed file whose row says why.
TEST_F(FakeFtpSync, NamesThatCannotComeBackFailWithTheirReason) {
  FakeFtpServer server;
  server.PutFolder("/dest");
  const std::string up = dir / "up";
  MakeFolder(up);
  WriteFile(up + "/new\nline.txt", "newline", 1600000000);
  WriteFile(up + "/tab\there.txt", "tab", 1600000000);
  WriteFile(up + "/plain.txt", "plain", 1600000000);
  WriteFile(up + "/.qf-0123abcd-0123456789abcdef.part", "a user's file", 1600000000);
  Report report;
  auto reasons = [&] {
    QCoreApplication::processEvents();
    std::vector<std::string> texts;
    for (int i = 0; i < report.Tree()->topLevelItemCount(); ++i)
      texts.push_back(report.Tree()->topLevelItem(i)->text(1).toStdString());
    report.Tree()->clear();
    return texts;
  };
  RunResult run = RunEngine(
      Profile(pebblefold, SideJson("pebblefold", up), ftp, FtpSide(server, "/dest")), window,
      services, &report);
  EXPECT_EQ(3u, run.outcome.failed);
  EXPECT_EQ(std::vector<std::string>{"plain.txt"}, server.Names("/dest")) << "nothing else went up";
  std::vector<std::string> rows = reasons();
  ASSERT_EQ(3u, rows.size());
  for (const char *why : {"control character", "line break", "upload temporaries"})
    EXPECT_EQ(1, std::count_if(rows.begin(), rows.end(), [&](const std::string &row) {
                return row.find(why) != std::string::npos;
              })) << why;

  server.PutFolder("/src");
  server.PutFile("/src/tab\tthere.txt", "tab");
  server.PutFile("/src/fine.txt", "fine");
  const std::string down = dir / "down";
  MakeFolder(down);
  run = RunEngine(Profile(ftp, FtpSide(server, "/src"), pebblefold, SideJson("pebblefold", down)),
                  window, services, &report);
  EXPECT_EQ(1u, run.outcome.failed);
  EXPECT_EQ("fine", ReadFileText(down + "/fine.txt"));
  rows = reasons();
  ASSERT_EQ(1u, rows.size());
  EXPECT_NE(std::string::npos, rows[0].find("control character")) << rows[0];
}

// A server that ends its listing lines with LF alone (LIST and MLSD alike):
// beside "x" and "next.txt", a file named by a CR alone, whose line ends
// where its name begins and is followed by the next entry's line, one
// named by an LF alone and one whose name begins with an LF. Every entry
// listed is read as one: "next.txt" and "x" come down, and each name
// holding a line break is a row of its own, run after run.
TEST_F(FakeFtpSync, ListingLinesEndedByLfAloneLoseNoEntry) {
  for (const bool mlsd : {false, true}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    const auto lfServer = LfListingServer(mlsd, "/lf");
    FakeFtpServer &server = *lfServer;
    const std::string down = dir / (mlsd ? "down-mlsd" : "down-list");
    MakeFolder(down);
    const auto profile =
        Profile(ftp, FtpSide(server, "/lf"), pebblefold, SideJson("pebblefold", down));
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "second run");
      RowRecorder rows;
      const RunResult result = RunEngine(profile, window, services, &rows);
      ASSERT_EQ(0, result.run);
      EXPECT_EQ(run == 0 ? 2u : 0u, result.outcome.copied);
      EXPECT_EQ(3u, result.outcome.failed);
      const std::vector<std::string> reasons = rows.Reasons();
      EXPECT_EQ(3u, reasons.size()) << testing::PrintToString(reasons);
      for (const std::string &reason : reasons)
        EXPECT_NE(std::string::npos, reason.find("line break")) << reason;
      EXPECT_EQ((std::map<std::string, std::string>{{"next.txt", "next"}, {"x", "the file x"}}),
                Held(down));
    }
  }
}

// A local folder holding the changed "café.txt" that goes into a server
// folder holding it in the code page's bytes.
std::string ChangedCafe(const TempDir &dir) {
  const std::string local = dir / "latin";
  MakeFolder(local);
  WriteFile(local + "/caf\xc3\xa9.txt", "changed locally", 1700000000);
  return local;
}

// The server's /latin holds "café.txt" in Latin-1 bytes, written by another
// client; the local one changed. The run replaces that very file: one item
// afterwards, in its own bytes, and the next run copies nothing. Whether
// the server speaks UTF-8 or not.
TEST_F(FakeFtpSync, AListedCodePageNameIsReplacedNotDoubled) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "server with UTF8" : "server without UTF8");
    FakeFtpServer::Options options;
    options.utf8 = utf8;
    FakeFtpServer server(options);
    server.PutFolder("/latin");
    server.PutFile("/latin/caf\xe9.txt", "old");
    const auto profile = Profile(pebblefold, SideJson("pebblefold", ChangedCafe(dir)), ftp,
                                 FtpSide(server, "/latin"));
    ExpectReplacedInPlace(profile, [&] {
      std::map<std::string, std::string> held;
      for (const std::string &name : server.Names("/latin"))
        held[name] = server.FileBytes("/latin/" + name);
      return held;
    });
  }
}

// Run 1 stores the tree on a server without UTF-8 whose root holds only
// ASCII names; then another client puts a code-page name into the root. Run
// 2 reads every name as run 1 wrote it and copies nothing.
TEST_F(FakeFtpSync, ANameAppearingInTheRootChangesNoNameBetweenRuns) {
  FakeFtpServer::Options options;
  options.utf8 = false;
  FakeFtpServer server(options);
  server.PutFolder("/dest");
  const auto up = Profile(pebblefold, SideJson("pebblefold", src), ftp, FtpSide(server, "/dest"));
  const RunResult first = RunEngine(up, window, services);
  ASSERT_EQ(first.run, 0);
  EXPECT_TRUE(first.outcome.Success());
  EXPECT_EQ(TreeFiles().size(), first.outcome.files);
  EXPECT_TRUE(server.HasFile("/dest/caf\xe9 \x80.txt")) << "in the local charset";
  const std::vector<std::string> stored = server.Names("/dest");
  server.PutFile("/r\xe9sum\xe9.txt", "another client's");  // "résumé.txt" in CP1252
  const RunResult second = RunEngine(up, window, services);
  ASSERT_EQ(second.run, 0);
  EXPECT_TRUE(second.outcome.Success());
  EXPECT_EQ(0u, second.outcome.files) << "nothing uploaded again";
  EXPECT_EQ(stored, server.Names("/dest"));
}

// The ids of every file below `folder` as a fresh object's listings give them.
// `auth`: the sign-in fields.
std::set<std::string> ListedFileIds(const std::string &auth, const std::string &folder) {
  ProtocolHolder o = NewFtpObject(false);
  std::set<std::string> ids;
  if (o->Connect(nullptr, auth.c_str()) != 0) {
    ADD_FAILURE() << "no sign-in";
    return ids;
  }
  std::vector<std::string> folders = {folder};
  while (!folders.empty()) {
    RecordingFileList list;
    const std::string id = folders.back();
    folders.pop_back();
    EXPECT_EQ(0, o->GetFileList(id.c_str(), &list, nullptr)) << id;
    for (const _FS_FILE_V2 &entry : list.Entries()) {
      if (entry.filename == "." || entry.filename == "..") continue;
      if (entry.attr & 2)
        folders.push_back(entry.id);
      else
        ids.insert(entry.id);
    }
  }
  return ids;
}

// The ids the profile's history holds rows for.
std::set<std::string> HistoryIds(const _SYNCOBJ &profile) {
  FileDB db(profile.guid.c_str());
  QHash<QString, _SYNCED_FILE> rows;
  EXPECT_TRUE(db.GetFiles(rows));
  std::set<std::string> ids;
  for (auto row = rows.begin(); row != rows.end(); ++row) ids.insert(row.key().toStdString());
  return ids;
}

// Two runs of a download profile: the first copies `files` and succeeds,
// the second copies nothing; the history then holds a row for each file,
// under the id the next listing gives it.
void ExpectCopiedOnce(const std::shared_ptr<_SYNCOBJ> &profile, size_t files,
                      const std::string &auth, const std::string &folder, TestWindow &window,
                      const SyncServices &services) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const RunResult result = RunEngine(profile, window, services);
    ASSERT_EQ(result.run, 0);
    EXPECT_TRUE(result.outcome.Success()) << "failed " << result.outcome.failed;
    EXPECT_EQ(run == 0 ? files : 0u, result.outcome.files) << "copied once";
  }
  const std::set<std::string> listed = ListedFileIds(auth, folder);
  EXPECT_EQ(files, listed.size());
  EXPECT_EQ(listed, HistoryIds(*profile)) << "recorded as the next listing gives them";
}

// Down from a server whose names are not all UTF-8 (written by other
// clients in Latin-1), with and without UTF8 in its FEAT: each file comes down once, under the name it shows, and the
// history keeps it under the id the next run's listing gives. Where one
// folder holds a name in two encodings that show alike, neither comes down
// into the one local name: each run says so in a row and is no success.
TEST_F(FakeFtpSync, NamesNotInUtf8OnTheServerComeDownOnce) {
  const std::string cafe = "caf\xc3\xa9.txt";  // "café.txt"
  const std::string depot = "d\xc3\xa9p\xc3\xb4t/";  // "dépôt/"
  struct Case {
    const char *what;
    bool utf8;
    std::vector<std::string> folders;                // on the server, below /h2-cs
    std::map<std::string, std::string> files;        // on the server, below /h2-cs
    std::map<std::string, std::string> copied;       // the local folder afterwards
    bool twins;                                      // two names that show alike
  } cases[] = {
      {"Latin-1 names, no UTF8", false, {"d\xe9p\xf4t"},
       {{"caf\xe9.txt", "cafe"}, {"d\xe9p\xf4t/\xe9t\xe9.txt", "ete"}, {"d\xe9p\xf4t/in.txt", "in"},
        {"plain.txt", "plain"}},
       {{cafe, "cafe"}, {depot, ""}, {depot + "\xc3\xa9t\xc3\xa9.txt", "ete"}, {depot + "in.txt", "in"},
        {"plain.txt", "plain"}},
       false},
      {"Latin-1 names, UTF8", true, {"d\xe9p\xf4t"},
       {{"caf\xe9.txt", "cafe"}, {"d\xe9p\xf4t/\xe9t\xe9.txt", "ete"}, {"d\xe9p\xf4t/in.txt", "in"}},
       {{cafe, "cafe"}, {depot, ""}, {depot + "\xc3\xa9t\xc3\xa9.txt", "ete"}, {depot + "in.txt", "in"}},
       false},
      {"one name in two encodings, no UTF8", false, {},
       {{"caf\xe9.txt", "latin"}, {cafe, "utf-8"}}, {}, true},
      {"one name in two encodings, UTF8", true, {},
       {{"caf\xe9.txt", "latin"}, {cafe, "utf-8"}}, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    FakeFtpServer::Options options;
    options.utf8 = c.utf8;
    options.mlsd = false;
    FakeFtpServer server(options);
    server.PutFolder("/h2-cs");
    for (const std::string &folder : c.folders) server.PutFolder("/h2-cs/" + folder);
    for (const auto &file : c.files) server.PutFile("/h2-cs/" + file.first, file.second);
    const std::string back = dir / c.what;
    MakeFolder(back);
    const auto profile =
        Profile(ftp, FtpSide(server, "/h2-cs"), pebblefold, SideJson("pebblefold", back));
    size_t files = 0;
    for (const auto &entry : c.copied) files += entry.first.back() != '/';
    if (c.twins) {
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RowRecorder rows;
        const RunResult result = RunEngine(profile, window, services, &rows);
        ASSERT_EQ(result.run, 0);
        EXPECT_FALSE(result.outcome.Success());
        EXPECT_EQ(0u, result.outcome.files);
        const std::string reasons = testing::PrintToString(rows.Reasons());
        EXPECT_NE(std::string::npos, reasons.find("two items of this name")) << reasons;
      }
    } else {
      ExpectCopiedOnce(profile, files, FtpAuth(server.Url(), "tester", "secret"), "/h2-cs", window,
                       services);
    }
    std::map<std::string, std::string> got;
    for (const auto &entry : ReadTree(back)) got[entry.first] = entry.second.bytes;
    EXPECT_EQ(c.copied, got);
    EXPECT_FALSE(log.Contains("shows as another item's name")) << "no item left out unseen";
  }
}

// Up into a server without UTF8, which stores the names in the code page,
// and back: the tree goes up once and comes down once.
TEST_F(FakeFtpSync, ATreeWrittenInTheCodePageComesBackOnce) {
  FakeFtpServer::Options options;
  options.utf8 = false;
  FakeFtpServer server(options);
  server.PutFolder("/odd");
  const std::map<std::string, std::string> odd = {
      {"caf\xc3\xa9.txt", "cafe"},                             // café.txt
      {"na\xc3\xafve.txt", "naive"},                           // naïve.txt
      {"\xe2\x82\xac uro.txt", "euro"},                        // € uro.txt
      {"sm\xc3\xb8rrebr\xc3\xb8" "d/\xc3\xb8l.txt", "beer"},   // smørrebrød/øl.txt
      {"\xc3\x86r\xc3\xb8/\xc3\xa5.txt", "island"},            // Ærø/å.txt
  };
  const std::string up = dir / "odd up";
  WriteFiles(up, odd);
  const auto upProfile = Profile(pebblefold, SideJson("pebblefold", up), ftp, FtpSide(server, "/odd"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const RunResult result = RunEngine(upProfile, window, services);
    ASSERT_EQ(result.run, 0);
    EXPECT_TRUE(result.outcome.Success());
    EXPECT_EQ(run == 0 ? odd.size() : 0u, result.outcome.files);
  }
  EXPECT_EQ("beer", server.FileBytes("/odd/sm\xf8rrebr\xf8" "d/\xf8l.txt")) << "in the code page";
  const std::string back = dir / "odd back";
  MakeFolder(back);
  ExpectCopiedOnce(Profile(ftp, FtpSide(server, "/odd"), pebblefold, SideJson("pebblefold", back)),
                   odd.size(), FtpAuth(server.Url(), "tester", "secret"), "/odd", window, services);
  ExpectSameFiles(up, back, false);
  ExpectSameFiles(back, up, false);
}

// Down from a LIST-only server that reads LIST's argument as a pattern and
// lists a folder it cannot read with 150 and 226 and no line at all: where
// its listings show "." and ".." in every folder it can read, that folder is
// a failed one whose row gives the server's words, and the run is not "ok";
// where they never do, it cannot be told from an empty folder and passes as
// one. Either way the folder named "br [1]" comes down with its own file
// (not with those of "br 1"), and the empty folder is made.
TEST_F(FakeFtpSync, UnreadableSourceFoldersFailWherePatternNamedOnesAreCopied) {
  for (const bool dots : {true, false}) {
    SCOPED_TRACE(dots ? "listings show . and .." : "listings never show them");
    FakeFtpServer::Options options;
    options.mlsd = false;
    options.dotEntries = dots;
    options.globArguments = true;
    FakeFtpServer server(options);
    server.PutFolder("/from");
    server.PutFile("/from/top.txt", "top");
    server.PutFolder("/from/br [1]");
    server.PutFile("/from/br [1]/inside.txt", "inside");
    server.PutFolder("/from/br 1");
    server.PutFile("/from/br 1/other.txt", "other");
    server.PutFolder("/from/empty");
    server.PutFolder("/from/locked");
    server.PutFile("/from/locked/secret.txt", "secret");
    server.DenyReading("/from/locked");
    const std::string back = dir / (dots ? "dots" : "no dots");
    MakeFolder(back);
    RowRecorder rows;
    const RunResult run = RunEngine(
        Profile(ftp, FtpSide(server, "/from"), pebblefold, SideJson("pebblefold", back)), window,
        services, &rows);
    ASSERT_EQ(run.run, 0);
    const std::map<std::string, TreeEntry> copied = ReadTree(back);
    const std::map<std::string, std::string> expected = {
        {"br 1/", ""}, {"br 1/other.txt", "other"}, {"br [1]/", ""},
        {"br [1]/inside.txt", "inside"}, {"empty/", ""}, {"locked/", ""}, {"top.txt", "top"}};
    std::map<std::string, std::string> got;
    for (const auto &entry : copied) got[entry.first] = entry.second.bytes;
    EXPECT_EQ(expected, got);
    const std::vector<std::string> told = rows.Reasons();
    if (!dots) {
      EXPECT_TRUE(run.outcome.Success());
      EXPECT_EQ(std::vector<std::string>(), told);
      continue;
    }
    EXPECT_FALSE(run.outcome.Success()) << "the run is not ok";
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(0u, told[0].find("Folder cannot be listed : the folder cannot be read")) << told[0];
    EXPECT_NE(std::string::npos, told[0].find("failed to open directory")) << told[0];
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
  }
}

// The bytes of a local tree by path ("name/" for a folder: "").
std::map<std::string, std::string> TreeBytes(const std::string &root) {
  std::map<std::string, std::string> got;
  for (const auto &entry : ReadTree(root)) got[entry.first] = entry.second.bytes;
  return got;
}

// Servers that hand LIST's argument to "ls", which parts it at blanks: folders
// named with a blank come down whole, beside a folder named by the part
// before the blank or not, and as the root of the URL; they go up whole into
// such folders already there with a fresh history. Later runs copy nothing.
TEST_F(FakeFtpSync, FoldersNamedWithABlankComeDownAndGoUpWhole) {
  using LsSplit = FakeFtpServer::Options::LsSplit;
  for (const LsSplit split : {LsSplit::kInetutils, LsSplit::kLinuxFtpd}) {
    SCOPED_TRACE(split == LsSplit::kInetutils ? "inetutils" : "linux-ftpd");
    FakeFtpServer::Options options;
    options.mlsd = false;
    options.lsSplit = split;
    FakeFtpServer server(options);
    for (const char *folder : {"/d1", "/d1/Photos", "/d1/Photos 2020", "/d2", "/d2/Photos",
                               "/d2/Photos 2020", "/d3", "/d3/My Documents", "/d4", "/d4/My Root",
                               "/d4/My Root/sub dir", "/u", "/u/My Documents", "/u/Photos 2020"})
      server.PutFolder(folder);
    server.PutFile("/d1/Photos 2020/beach.jpg", "beach");
    server.PutFile("/d2/Photos/old.jpg", "old");
    server.PutFile("/d2/Photos 2020/beach.jpg", "beach 2");
    server.PutFile("/d3/My Documents/doc.txt", "doc");
    server.PutFile("/d4/My Root/a.txt", "a");
    server.PutFile("/d4/My Root/sub dir/b.txt", "b");
    struct Down {
      const char *url;     // the path in the server URL
      const char *folder;  // the root folder's id
      std::map<std::string, std::string> expected;
    };
    const std::vector<Down> downs = {
        {"", "/d1", {{"Photos/", ""}, {"Photos 2020/", ""}, {"Photos 2020/beach.jpg", "beach"}}},
        {"", "/d2",
         {{"Photos/", ""}, {"Photos/old.jpg", "old"}, {"Photos 2020/", ""},
          {"Photos 2020/beach.jpg", "beach 2"}}},
        {"", "/d3", {{"My Documents/", ""}, {"My Documents/doc.txt", "doc"}}},
        {"/d4/My Root", "", {{"a.txt", "a"}, {"sub dir/", ""}, {"sub dir/b.txt", "b"}}},
    };
    for (const Down &down : downs) {
      SCOPED_TRACE(std::string(down.url) + down.folder);
      const std::string back = dir / ("back " + std::to_string(&down - downs.data()) +
                                      (split == LsSplit::kInetutils ? "i" : "l"));
      MakeFolder(back);
      const auto profile = Profile(
          ftp, SideJson(kFtpIds, down.folder, "", FtpAuth(server.Url() + down.url, "tester", "secret")),
          pebblefold, SideJson("pebblefold", back));
      for (int run = 0; run < 2; ++run) {
        RowRecorder rows;
        const RunResult result = RunEngine(profile, window, services, &rows);
        ASSERT_EQ(result.run, 0);
        EXPECT_TRUE(result.outcome.Success()) << "problems " << result.outcome.problems;
        EXPECT_EQ(std::vector<std::string>(), rows.Reasons());
        EXPECT_EQ(TreeBytes(back), down.expected);
        size_t files = 0;
        for (const auto &entry : down.expected) files += entry.first.back() != '/';
        EXPECT_EQ(run == 0 ? files : 0u, result.outcome.files);
      }
    }
    // Up into folders that are there (the history knows nothing of them).
    const std::string up = dir / (split == LsSplit::kInetutils ? "up i" : "up l");
    MakeFolder(up);
    WriteFile(up + "/My Documents/doc.txt", "my doc", 1557119166);
    WriteFile(up + "/Photos 2020/beach.jpg", "my beach", 1557119166);
    WriteFile(up + "/Photos/old.jpg", "my old", 1557119166);
    const auto upProfile =
        Profile(pebblefold, SideJson("pebblefold", up), ftp, FtpSide(server, "/u"));
    for (int run = 0; run < 2; ++run) {
      RowRecorder rows;
      const RunResult result = RunEngine(upProfile, window, services, &rows);
      ASSERT_EQ(result.run, 0);
      EXPECT_TRUE(result.outcome.Success()) << "problems " << result.outcome.problems;
      EXPECT_EQ(std::vector<std::string>(), rows.Reasons());
      EXPECT_EQ(run == 0 ? 3u : 0u, result.outcome.files);
    }
    EXPECT_EQ("my doc", server.FileBytes("/u/My Documents/doc.txt"));
    EXPECT_EQ("my beach", server.FileBytes("/u/Photos 2020/beach.jpg"));
    EXPECT_EQ("my old", server.FileBytes("/u/Photos/old.jpg"));
  }
}

// A server that expands paths holding "~" as globs (linux-ftpd): an office
// lock file in "Photos [2020]" and a file in "*" go to their own paths, never
// over "Photos 2/~$report.docx" or "other/~f.txt", and a "~" name in the
// login folder is no user's home folder. A later run copies nothing.
TEST_F(FakeFtpSync, UploadsNamedWithTildeLandOnTheirOwnPathsOnAGlobbingServer) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.mfmt = false;
  options.lsSplit = FakeFtpServer::Options::LsSplit::kLinuxFtpd;
  options.globTilde = true;
  FakeFtpServer server(options);
  server.PutFolder("/Photos 2");
  server.PutFile("/Photos 2/~$report.docx", "theirs 1");
  server.PutFolder("/other");
  server.PutFile("/other/~f.txt", "theirs 2");
  const std::string up = dir / "tilde";
  MakeFolder(up);
  const std::map<std::string, std::string> mine = {
      {"Photos [2020]/~$report.docx", "mine 1"}, {"*/~f.txt", "mine 2"}, {"~root.txt", "mine 3"}};
  for (const auto &file : mine) WriteFile(up + "/" + file.first, file.second, 1557119166);
  const auto profile = Profile(pebblefold, SideJson("pebblefold", up), ftp, FtpSide(server, ""));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(result.run, 0);
    EXPECT_TRUE(result.outcome.Success()) << "failed " << result.outcome.failed;
    EXPECT_EQ(std::vector<std::string>(), rows.Reasons());
    EXPECT_EQ(run == 0 ? mine.size() : 0u, result.outcome.files);
    for (const auto &file : mine) EXPECT_EQ(file.second, server.FileBytes("/" + file.first));
    EXPECT_EQ("theirs 1", server.FileBytes("/Photos 2/~$report.docx"));
    EXPECT_EQ("theirs 2", server.FileBytes("/other/~f.txt"));
  }
}

// A server that stores a new name beginning a write command's argument with
// a blank under "_" in its place, as pure-ftpd does, and looks names up as
// sent: uploads never write onto the items it holds under "_": not at the
// top of the login folder, not beside them in a folder named from within
// ("Photos [2020]"), and not into a sync folder named with a blank at the
// top (made by another client), whose "_" form holds the user's own files,
// given as the folder id or in the address. Each is a row, no run is a
// success, and nothing of ours stays in either folder. A blank after another folder's name
// is kept: "plain/ lead" goes up under its own name beside "_lead".
TEST_F(FakeFtpSync, ALeadingBlankNeverWritesOntoAnotherName) {
  FakeFtpServer::Options options;
  options.leadingBlankAsUnderscore = true;
  FakeFtpServer server(options);
  const std::map<std::string, std::string> theirs = {{"/_h1lead.txt", "theirs 0"},
                                                     {"/Photos [2020]/_~lead", "theirs 1"},
                                                     {"/plain/_lead", "theirs 2"},
                                                     {"/_r3 root/kept.txt", "theirs 3"}};
  for (const char *folder : {"/Photos [2020]", "/plain", "/_r3 root", "/ r3 root"})
    server.PutFolder(folder);
  for (const auto &[path, bytes] : theirs) server.PutFile(path, bytes);
  const std::string beside = dir / "beside";
  const std::string into = dir / "into";
  WriteFiles(beside, {{" h1lead.txt", "mine 0"}, {"Photos [2020]/ ~lead", "mine 1"}});
  WriteFiles(into, {{"x.txt", "mine 3"}, {"sub/y.txt", "mine 4"}});
  const std::string keptBlank = dir / "kept blank";
  WriteFiles(keptBlank, {{"plain/ lead", "mine 2"}});
  const std::string rootInAddress =
      SideJson(kFtpIds, "", "", FtpAuth(server.Url() + "/ r3 root", "tester", "secret"));
  const std::vector<std::string> top = server.Names("/");
  const struct {
    const char *what;
    std::shared_ptr<_SYNCOBJ> profile;
  } cases[] = {
      {"beside", Profile(pebblefold, SideJson("pebblefold", beside), ftp, FtpSide(server, "/"))},
      {"into a folder id",
       Profile(pebblefold, SideJson("pebblefold", into), ftp, FtpSide(server, "/ r3 root"))},
      {"into the address", Profile(pebblefold, SideJson("pebblefold", into), ftp, rootInAddress)},
  };
  for (const auto &c : cases) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(std::string(c.what) + " run " + std::to_string(run));
      RowRecorder rows;
      const RunResult result = RunEngine(c.profile, window, services, &rows);
      EXPECT_FALSE(result.outcome.Success());
      EXPECT_FALSE(rows.Reasons().empty());
      EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
      for (const auto &[path, bytes] : theirs) EXPECT_EQ(bytes, server.FileBytes(path)) << path;
      EXPECT_EQ(top, server.Names("/"));
      EXPECT_EQ(std::vector<std::string>{"_~lead"}, server.Names("/Photos [2020]"));
      EXPECT_EQ(std::vector<std::string>{"kept.txt"}, server.Names("/_r3 root"));
      EXPECT_EQ(std::vector<std::string>(), server.Names("/ r3 root"));
    }
  }
  const RunResult kept = RunEngine(
      Profile(pebblefold, SideJson("pebblefold", keptBlank), ftp, FtpSide(server, "/")), window,
      services);
  EXPECT_TRUE(kept.outcome.Success()) << "failed " << kept.outcome.failed;
  EXPECT_EQ("mine 2", server.FileBytes("/plain/ lead"));
  EXPECT_EQ("theirs 2", server.FileBytes("/plain/_lead"));
}

// On vsftpd, which answers a folder that is not there with an empty listing
// and a reply of success, a root that is not there ends the run as "not
// found" in either direction, its parent there or not, whether the root is
// given in the server URL or as the folder's id.
TEST_F(FakeFtpSync, ARootThatIsNotThereIsNotFoundInEitherDirection) {
  FakeFtpServer::Options options;
  options.mlsd = false;
  options.vsftpdReplies = true;
  FakeFtpServer server(options);
  server.PutFolder("/t");
  server.PutFile("/t/a.txt", "a");
  const std::string local = dir / "local";
  MakeFolder(local);
  WriteFile(local + "/l.txt", "l", 1557119166);
  struct Root {
    const char *url;
    const char *folder;
  };
  for (const Root &root : {Root{"/t/gone/deeper", ""}, Root{"/t/nothere", ""},
                           Root{"", "/t/gone/deeper"}, Root{"", "/t/nothere"}}) {
    for (const bool source : {true, false}) {
      SCOPED_TRACE(std::string(root.url) + root.folder + (source ? " source" : " target"));
      const std::string side =
          SideJson(kFtpIds, root.folder, "", FtpAuth(server.Url() + root.url, "tester", "secret"));
      const std::string localSide = SideJson("pebblefold", local);
      const auto profile = source ? Profile(ftp, side, pebblefold, localSide)
                                  : Profile(pebblefold, localSide, ftp, side);
      window.boxes.clear();
      const RunResult result = RunEngine(profile, window, services);
      EXPECT_FALSE(result.outcome.Success());
      ASSERT_FALSE(window.boxes.empty());
      EXPECT_EQ(window.boxes[0], source ? "Source folder is not found" : "Target folder is not found");
    }
  }
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), server.Names("/t"));
}

// The real servers the other tests start: proftpd (MLSD, MFMT), vsftpd (LIST
// only) and OpenSSH.
class RealServerSync : public FakeFtpSync {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd, vsftpd and sshd are started as root only";
    FakeFtpSync::SetUp();
    sftp = registry.Find("sftp");
    ASSERT_NE(sftp, nullptr);
  }

  // Up into `side`, whose folder is `disk` on the server's disk, and back.
  void UpAndBackThrough(Protocol *plugin, const std::string &side, const std::string &disk) {
    ExpectRuns(Profile(pebblefold, SideJson("pebblefold", src), plugin, side));
    ExpectSameFiles(src, disk, true);
    const std::string back = dir / "back";
    MakeFolder(back);
    ExpectRuns(Profile(plugin, side, pebblefold, SideJson("pebblefold", back)));
    ExpectSameFiles(src, back, true);
    ExpectSameFiles(back, src, true);
  }

  Protocol *sftp = nullptr;
};

TEST_F(RealServerSync, ProftpdUpAndBack) {
  ProftpdServer *server = SharedProftpd();
  ASSERT_NE(server, nullptr);
  const std::string folder = "/" + NewGuid().substr(1, 8);
  MakeFolder(server->home() + folder);
  GiveToAccount(server->home() + folder, server->account());
  UpAndBackThrough(ftp,
                   SideJson(kFtpIds, folder, "",
                            FtpAuth(server->Url(), server->account().name,
                                    server->account().password)),
                   server->home() + folder);
}

// proftpd keeps the bytes each client sends (and speaks UTF-8): a file
// named in Latin-1 on its disk is listed as "café.txt" and replaced by the
// changed local one, never joined by a second file in UTF-8.
TEST_F(RealServerSync, ProftpdReplacesACodePageNameOnItsDisk) {
  ProftpdServer *server = SharedProftpd();
  ASSERT_NE(server, nullptr);
  const std::string folder = "/" + NewGuid().substr(1, 8);
  const std::string disk = server->home() + folder;
  MakeFolder(disk);
  WriteFile(disk + "/caf\xe9.txt", "old", 1600000000);
  GiveToAccount(disk, server->account());
  GiveToAccount(disk + "/caf\xe9.txt", server->account());
  const auto profile = Profile(
      pebblefold, SideJson("pebblefold", ChangedCafe(dir)), ftp,
      SideJson(kFtpIds, folder, "",
               FtpAuth(server->Url(), server->account().name, server->account().password)));
  ExpectReplacedInPlace(profile, [&] {
    std::map<std::string, std::string> held;
    for (const auto &entry : ReadTree(disk)) held[entry.first] = entry.second.bytes;
    return held;
  });
}

// vsftpd answers a LIST naming a folder it cannot read with that folder's
// own line ("d---------  ... locked"). Down from it, run after run: such a
// folder is a problem whose row gives the server's words, never a folder
// of its own name; a folder holding only a folder of its name comes down
// whole; an unreadable root makes nothing. Up into it: a folder it cannot
// read fails its listing with the reason, never listed as holding itself.
TEST_F(RealServerSync, VsftpdFoldersItCannotReadAreProblemsNeverFoldersOfTheirOwnName) {
  VsftpdServer *server = SharedVsftpd();
  ASSERT_NE(server, nullptr);
  const std::string folder = "/" + NewGuid().substr(1, 8);
  const std::string disk = server->home() + folder;
  WriteFiles(disk, {{"dl/a.txt", "a"}, {"dl/locked/b.txt", "b"}, {"dl/same/same/x.txt", "x"},
                    {"ul/locked/old.txt", "old"}});
  ASSERT_TRUE(GiveToAccount(disk, server->account()));
  for (const char *locked : {"/dl/locked", "/ul/locked"}) chmod((disk + locked).c_str(), 0);
  const auto side = [&](const std::string &path) {
    return SideJson(kFtpIds, folder + path, "",
                    FtpAuth(server->Url(), server->account().name, server->account().password));
  };
  const std::string refused = "550 Failed to change directory.";
  const std::string back = dir / "vsftpd back";
  MakeFolder(back);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RowRecorder rows;
    const RunResult down = RunEngine(Profile(ftp, side("/dl"), pebblefold, SideJson("pebblefold", back)),
                                     window, services, &rows);
    ASSERT_EQ(down.run, 0);
    EXPECT_FALSE(down.outcome.Success()) << "the run is not ok";
    EXPECT_EQ(1u, down.outcome.problems);
    const std::vector<std::string> told = rows.Reasons();
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(0u, told[0].find("Folder cannot be listed : the folder cannot be read")) << told[0];
    EXPECT_NE(std::string::npos, told[0].find(refused)) << told[0];
    std::map<std::string, std::string> got;
    for (const auto &entry : ReadTree(back)) got[entry.first] = entry.second.bytes;
    const std::map<std::string, std::string> expected = {
        {"a.txt", "a"}, {"locked/", ""}, {"same/", ""}, {"same/same/", ""}, {"same/same/x.txt", "x"}};
    EXPECT_EQ(expected, got);
  }
  const std::string rootBack = dir / "vsftpd root back";
  MakeFolder(rootBack);
  RowRecorder rootRows;
  const RunResult root = RunEngine(
      Profile(ftp, side("/dl/locked"), pebblefold, SideJson("pebblefold", rootBack)), window,
      services, &rootRows);
  EXPECT_FALSE(root.outcome.Success());
  const std::vector<std::string> rootTold = rootRows.Reasons();
  ASSERT_EQ(1u, rootTold.size());
  EXPECT_NE(std::string::npos, rootTold[0].find(refused)) << rootTold[0];
  EXPECT_TRUE(ReadTree(rootBack).empty()) << "nothing made for an unreadable root";
  const std::string up = dir / "vsftpd up";
  WriteFiles(up, {{"top.txt", "top"}, {"locked/c.txt", "c"}});
  RowRecorder upRows;
  const RunResult upRun = RunEngine(
      Profile(pebblefold, SideJson("pebblefold", up), ftp, side("/ul")), window, services, &upRows);
  EXPECT_FALSE(upRun.outcome.Success());
  const std::vector<std::string> upTold = upRows.Reasons();
  ASSERT_FALSE(upTold.empty());
  for (const std::string &reason : upTold) {
    EXPECT_EQ(0u, reason.find("Target folder cannot be listed : the folder cannot be read")) << reason;
    EXPECT_NE(std::string::npos, reason.find(refused)) << reason;
  }
  for (const char *locked : {"/dl/locked", "/ul/locked"}) chmod((disk + locked).c_str(), 0755);
  EXPECT_EQ("top", ReadFileText(disk + "/ul/top.txt"));
  std::map<std::string, std::string> held;
  for (const auto &entry : ReadTree(disk + "/ul/locked")) held[entry.first] = entry.second.bytes;
  const std::map<std::string, std::string> untouched = {{"old.txt", "old"}};
  EXPECT_EQ(untouched, held) << "never a folder of its own name made in it";
}

// vsftpd lists names in the bytes its disk holds: a file and a folder named
// in Latin-1 there come down once, and a second run copies nothing.
TEST_F(RealServerSync, VsftpdLatin1NamesComeDownOnce) {
  VsftpdServer *server = SharedVsftpd();
  ASSERT_NE(server, nullptr);
  const std::string folder = "/" + NewGuid().substr(1, 8);
  const std::string disk = server->home() + folder;
  WriteFiles(disk, {{"caf\xe9.txt", "cafe"}, {"d\xe9p\xf4t/in.txt", "in"}});
  ASSERT_TRUE(GiveToAccount(disk, server->account()));
  const std::string auth =
      FtpAuth(server->Url(), server->account().name, server->account().password);
  const std::string back = dir / "vsftpd latin";
  MakeFolder(back);
  ExpectCopiedOnce(Profile(ftp, SideJson(kFtpIds, folder, "", auth), pebblefold,
                           SideJson("pebblefold", back)),
                   2, auth, folder, window, services);
  std::map<std::string, std::string> got;
  for (const auto &entry : ReadTree(back)) got[entry.first] = entry.second.bytes;
  const std::map<std::string, std::string> expected = {
      {"caf\xc3\xa9.txt", "cafe"}, {"d\xc3\xa9p\xc3\xb4t/", ""}, {"d\xc3\xa9p\xc3\xb4t/in.txt", "in"}};
  EXPECT_EQ(expected, got);
}

TEST_F(RealServerSync, SshdUpAndBack) {
  SshdServer *server = SharedSshd();
  ASSERT_NE(server, nullptr);
  const std::string disk = server->home() + "/" + NewGuid().substr(1, 8);
  MakeFolder(disk);
  GiveToAccount(disk, server->account());
  UpAndBackThrough(sftp,
                   SideJson("sftp", disk.substr(server->home().size()),
                            "\"known_hosts\":\"" + (dir / "known_hosts") + "\"",
                            SftpAuth(server->Url() + server->home(), server->account().name,
                                     server->account().password)),
                   disk);
}

}  // namespace
