// Whole runs through the real loader, engine and ftp, sftp and local-folder
// plug-ins from server folders holding links, as people make them on their
// own servers, into local folders, on vsftpd (LIST), proftpd (MLSD; as
// Debian ships it and jailed), pure-ftpd (MLSD; as shipped and chrooted) and
// OpenSSH (SFTP):
// - a link to a file comes down as the file it leads to, and a link to a
//   folder beside it as that folder;
// - a link that leads nowhere is a failed row that says so, and nothing is
//   made for it;
// - a link back into its own path (the folder itself, a folder above, by a
//   relative or an absolute path) is not walked again: the tree comes down
//   once, and a row names each link not followed;
// - so is a link back to a folder the walk came through by another link
//   (folders linking to each other);
// and a second run of a tree holding them all copies nothing new. Against
// the in-process fake FTP server, one whose MLSD shows a link as what it
// leads to (and leaves out one that leads nowhere) and whose PWD names the
// path through the links: such a folder entry back to a folder the walk is
// inside, or to the top or a folder holding it, is not walked again,
// folders linking to each other come down once with MLSD and without, and
// where files go straight to their names no upload writes through a link.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/fileservers/link_tree.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

constexpr const char kFtpIds[] = "ftp;ftps;ad_ftp";

class LinkSync : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the file servers are started as root only";
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    ftp = registry.Find(kFtpIds);
    sftp = registry.Find("sftp");
    ASSERT_TRUE(pebblefold && ftp && sftp) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    folder = "/" + NewGuid().substr(1, 8);
    if (Sftp()) {
      sshd = SharedSshd();
      ASSERT_NE(sshd, nullptr);
      account = sshd->account();
      disk = sshd->home() + folder;
    } else {
      server = SharedFtpServerNamed(GetParam());
      ASSERT_NE(server, nullptr);
      account = server->account();
      disk = server->home() + folder;
    }
    MakeFolder(disk);
  }

  bool Sftp() const { return std::string(GetParam()) == "sftp"; }
  // proftpd's MLSD leaves out a link that leads nowhere: nothing of it is
  // shown, so nothing is made and nothing said.
  bool ListsLinksThatLeadNowhere() const { return std::string(GetParam()).rfind("proftpd", 0) != 0; }
  // Whether the account sees the disk's paths (it is not locked into its
  // home folder).
  bool ShowsDiskPaths() const {
    const std::string name = GetParam();
    return name == "sftp" || name == "proftpd-unjailed" || name == "pure-ftpd";
  }

  void Put(const LinkTree &tree) {
    std::string error;
    ASSERT_TRUE(PutLinkTree(disk, tree, account, &error)) << error;
  }

  // A profile from this test's server folder into a fresh local folder.
  std::shared_ptr<_SYNCOBJ> Down(const std::string &local) {
    MakeFolder(local);
    std::string side;
    if (Sftp()) {
      side = SideJson("sftp", folder, "\"known_hosts\":\"" + (dir / "known_hosts") + "\"",
                      SftpAuth(sshd->Url() + sshd->home(), account.name, account.password));
    } else {
      side = SideJson(kFtpIds, folder, "", FtpAuth(server->Url(), account.name, account.password));
    }
    return MakeProfile(Sftp() ? sftp : ftp, pebblefold,
                       "{\"name\":\"links\",\"from\":" + side + ",\"to\":" +
                           SideJson("pebblefold", local) +
                           ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":"
                           "\"manual\"}}");
  }

  // Runs of the tree from the server into one local folder, each to its end
  // (one that nests folders deeper than any of these trees, or still runs
  // after a minute, a loop walked again and again, is stopped): the first
  // copies the tree's files, later ones nothing; every run leaves what a
  // copy of the tree holds, and fails each link the tree does not copy,
  // with a row that says why.
  void ExpectRuns(const LinkTree &tree, int runs) {
    const std::string local = dir / "down";
    const auto profile = Down(local);
    // Links that lead nowhere are not shown where the server leaves them out.
    std::map<std::string, std::string> why;
    if (ListsLinksThatLeadNowhere())
      for (const std::string &link : tree.nowhere) why["/" + link] = "leads nowhere";
    for (const std::string &link : tree.loops) why["/" + link] = "leads back";
    for (const std::string &link : tree.absolute) {
      if (ShowsDiskPaths())
        why["/" + link] = "leads back";
      else if (ListsLinksThatLeadNowhere())
        why["/" + link] = "leads nowhere";
    }
    size_t files = 0;
    for (const auto &entry : tree.copied) files += entry.first.back() != '/';
    for (int run = 0; run < runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      RowRecorder rows;
      const RunResult result = RunGuarded(profile, window, services, &rows, local, 4);
      ASSERT_EQ(0, result.run);
      EXPECT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
      EXPECT_EQ(why.empty(), result.outcome.Success());
      EXPECT_EQ(0u, result.outcome.problems);
      EXPECT_EQ(why.size(), result.outcome.failed);
      EXPECT_EQ((run == 0 ? files : 0) + why.size(), result.outcome.files);
      std::map<std::string, std::string> told = rows.ByPath();
      EXPECT_EQ(why.size(), told.size());
      for (const auto &[path, words] : why)
        EXPECT_NE(std::string::npos, told[path].find(words)) << path << " : " << told[path];
      EXPECT_EQ(tree.copied, Held(local));
    }
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *ftp = nullptr, *sftp = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
  FtpServerBase *server = nullptr;
  SshdServer *sshd = nullptr;
  TestAccount account;
  std::string folder, disk;
};

TEST_P(LinkSync, LinksToAFileAndToAFolderComeDownAsWhatTheyLeadTo) {
  Put(FileAndFolderLinks());
  ExpectRuns(FileAndFolderLinks(), 2);
  // The file a link leads to comes down with its own time.
  EXPECT_EQ(1600000000, ModTime(dir / "down/flink"));
}

TEST_P(LinkSync, ALinkThatLeadsNowhereIsAFailedRowAndNothingIsMadeForIt) {
  Put(DanglingLink());
  ExpectRuns(DanglingLink(), 2);
}

TEST_P(LinkSync, ALinkBackIntoItsOwnPathIsNotWalkedAgain) {
  Put(LoopLinks());
  ExpectRuns(LoopLinks(), 1);
}

// Links two folders up, by a relative and by an absolute path.
TEST_P(LinkSync, ALinkToAFolderFurtherUpItsPathIsNotWalkedAgain) {
  Put(DeepLoopLinks(disk));
  ExpectRuns(DeepLoopLinks(disk), 1);
}

// Every kind of link in one tree: the second run copies nothing and says
// the same of the links it does not copy.
TEST_P(LinkSync, ATreeWithEveryKindOfLinkComesDownOnceRunAfterRun) {
  Put(EveryLink());
  ExpectRuns(EveryLink(), 2);
}

// Folders that link to each other: within a link's folder, a link back to
// the folder the walk came from (by the other link) is not walked again, so
// each link comes down once as the folder it leads to. Two folders, and
// three (where the walk goes two links deep before each leads back).
TEST_P(LinkSync, TwoFoldersLinkingToEachOtherComeDownOnce) {
  Put(FoldersLinkingToEachOther(2));
  ExpectRuns(FoldersLinkingToEachOther(2), 2);
}

TEST_P(LinkSync, ThreeFoldersLinkingToEachOtherComeDownOnce) {
  Put(FoldersLinkingToEachOther(3));
  ExpectRuns(FoldersLinkingToEachOther(3), 2);
}

// Only links are asked about: a tree without any costs no command beyond
// those of its listings and downloads (one PWD per sign-in, libcurl's; no
// MLST; SIZE only before a download).
TEST_P(LinkSync, ATreeWithoutLinksCostsNoCommandMore) {
  if (Sftp()) GTEST_SKIP() << "FTP commands are counted";
  LinkTree tree;
  tree.files = {{"a.txt", "ay"}, {"sub/b.txt", "bee"}, {"sub/deeper/c.txt", "sea"}};
  tree.copied = {{"a.txt", "ay"},     {"sub/", ""},           {"sub/b.txt", "bee"},
                 {"sub/deeper/", ""}, {"sub/deeper/c.txt", "sea"}};
  Put(tree);
  log.Clear();
  ExpectRuns(tree, 2);
  auto sent = [&](const std::string &verb) { return log.Count("[HEADER   <<] " + verb); };
  EXPECT_EQ(sent("USER"), sent("PWD"));
  EXPECT_EQ(0u, sent("MLST"));
  EXPECT_LE(sent("SIZE"), sent("RETR"));
  EXPECT_EQ(3u, sent("RETR"));
}

// Into a folder where proftpd refuses renames, files go straight to their
// names: a link there to a file is never written through (that would write
// the file it leads to); files beside it go up.
TEST(LinkSyncUp, ALinkIsNeverWrittenThroughWhereFilesGoStraightToTheirNames) {
  if (!RunningAsRoot()) GTEST_SKIP() << "proftpd is started as root only";
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
  Protocol *pebblefold = registry.Find("pebblefold"), *ftp = registry.Find(kFtpIds);
  ASSERT_TRUE(pebblefold && ftp) << "plug-ins missing in QF_BIN_DIR";
  SyncServices services;
  services.log = &log;
  services.status = &reporter;
  services.retryWaitMs = 10;
  ProftpdServer *server = SharedProftpd();
  ASSERT_NE(server, nullptr);
  const std::string folder = server->noRenameFolder() + "/" + NewGuid().substr(1, 8);
  const std::string disk = server->home() + folder;
  MakeFolder(disk);
  LinkTree links;
  links.files = {{"b.txt", "bee"}};
  links.links = {{"flink", "b.txt"}};
  std::string error;
  ASSERT_TRUE(PutLinkTree(disk, links, server->account(), &error)) << error;
  TempDir dir;
  const std::string up = dir / "up";
  WriteFile(up + "/flink", "written through", 1600000000);
  WriteFile(up + "/other.txt", "other", 1600000000);
  const std::string side = SideJson(
      kFtpIds, folder, "",
      FtpAuth(server->Url(), server->account().name, server->account().password));
  const auto profile = MakeProfile(
      pebblefold, ftp,
      "{\"name\":\"links up\",\"from\":" + SideJson("pebblefold", up) + ",\"to\":" + side +
          ",\"strategy\":{\"burst\":false,\"thread\":1},\"time\":{\"type\":\"manual\"}}");
  TestWindow window;
  RowRecorder rows;
  const RunResult result = RunEngine(profile, window, services, &rows);
  ASSERT_EQ(0, result.run);
  EXPECT_EQ(1u, result.outcome.failed);
  EXPECT_EQ("bee", ReadFile(disk + "/b.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(disk + "/flink"));
  EXPECT_EQ("other", ReadFile(disk + "/other.txt"));
  const std::vector<RowRecorder::Row> told = rows.Rows();
  ASSERT_EQ(1u, told.size());
  EXPECT_EQ("/flink", told[0].path.toStdString());
  EXPECT_NE(std::string::npos, told[0].reason.toStdString().find("link")) << told[0].reason.toStdString();
}

// A folder of a hundred links back to itself on OpenSSH, beside a file:
// each link is one row of the plug-in's own verdict, tried once (no wait
// for another attempt, as the program waits between attempts), so the run
// takes no more than its listing; its time is printed.
TEST(LinkSyncMany, ManyLinksBackAreEachOneRowTriedOnce) {
  if (!RunningAsRoot()) GTEST_SKIP() << "sshd is started as root only";
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
  Protocol *pebblefold = registry.Find("pebblefold"), *sftp = registry.Find("sftp");
  ASSERT_TRUE(pebblefold && sftp) << "plug-ins missing in QF_BIN_DIR";
  SyncServices services;
  services.log = &log;
  services.status = &reporter;
  services.retryWaitMs = 1000;
  SshdServer *sshd = SharedSshd();
  ASSERT_NE(sshd, nullptr);
  const std::string folder = "/" + NewGuid().substr(1, 8);
  const std::string disk = sshd->home() + folder;
  MakeFolder(disk);
  LinkTree tree;
  tree.files = {{"f.txt", "the one file"}};
  tree.copied = {{"f.txt", "the one file"}};
  for (int i = 0; i < 100; ++i) {
    const std::string name = "back" + std::to_string(100 + i).substr(1);
    tree.links[name] = i % 2 ? "." : "../" + folder.substr(1);
    tree.loops.push_back(name);
  }
  std::string error;
  ASSERT_TRUE(PutLinkTree(disk, tree, sshd->account(), &error)) << error;
  TempDir dir;
  const std::string local = dir / "down";
  MakeFolder(local);
  const std::string side =
      SideJson("sftp", folder, "\"known_hosts\":\"" + (dir / "known_hosts") + "\"",
               SftpAuth(sshd->Url() + sshd->home(), sshd->account().name, sshd->account().password));
  const auto profile = MakeProfile(
      sftp, pebblefold,
      "{\"name\":\"many links\",\"from\":" + side + ",\"to\":" + SideJson("pebblefold", local) +
          ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":\"manual\"}}");
  TestWindow window;
  RowRecorder rows;
  const auto began = std::chrono::steady_clock::now();
  const RunResult result = RunGuarded(profile, window, services, &rows, local, 2);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("[ figures  ] a run of 100 links back on OpenSSH: %.2f s\n", seconds);
  ASSERT_EQ(0, result.run);
  EXPECT_FALSE(result.outcome.stopped);
  EXPECT_EQ(100u, result.outcome.failed);
  EXPECT_EQ(1u, result.outcome.copied);
  std::map<std::string, std::string> told = rows.ByPath();
  EXPECT_EQ(100u, told.size());
  for (const std::string &link : tree.loops)
    EXPECT_NE(std::string::npos, told["/" + link].find("leads back")) << link << " : " << told["/" + link];
  EXPECT_EQ(0u, log.Count("We'll retry")) << "a verdict of the plug-in was tried again";
  EXPECT_EQ(tree.copied, Held(local));
}

// A server whose MLSD shows a link as what it leads to, with that folder's
// "unique" fact, and leaves out a link that leads nowhere; its LIST shows
// links as links. Each case: with MLSD, and with MLSD turned off.
class FakeLinkSync : public ::testing::TestWithParam<bool> {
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

  static FakeFtpServer::Options Shown() {
    FakeFtpServer::Options options;
    options.mlsd = GetParam();
    options.mlsdFollowsLinks = true;
    return options;
  }

  std::shared_ptr<_SYNCOBJ> Profile(Protocol *from, const std::string &fromSide, Protocol *to,
                                    const std::string &toSide) {
    return MakeProfile(from, to,
                       "{\"name\":\"fake links\",\"from\":" + fromSide + ",\"to\":" + toSide +
                           ",\"strategy\":{\"burst\":false,\"thread\":1},\"time\":{\"type\":"
                           "\"manual\"}}");
  }

  std::string FtpSide(const FakeFtpServer &server, const std::string &folder) {
    return SideJson(kFtpIds, folder, "", FtpAuth(server.Url(), "tester", "secret"));
  }

  // `tree` put below the server's folder `root`, made with the folders on
  // the way to it.
  static void PutTree(FakeFtpServer &server, const std::string &root, const LinkTree &tree) {
    auto folders = [&](const std::string &path) {
      for (size_t slash = path.find('/', 1); slash != std::string::npos;
           slash = path.find('/', slash + 1))
        server.PutFolder(path.substr(0, slash));
    };
    folders(root + "/");
    for (const auto &[path, bytes] : tree.files) {
      folders(root + "/" + path);
      server.PutFile(root + "/" + path, bytes);
    }
    for (const auto &[path, target] : tree.links) {
      folders(root + "/" + path);
      server.PutLink(root + "/" + path, target);
    }
  }

  // Runs of the server's folder `root`, which holds `tree`, into one local
  // folder, each to its end (one nesting folders deeper than `levels`, or
  // still running after a minute, is stopped): the first copies the tree's
  // files, later ones nothing; every run leaves what a copy of the tree
  // holds, and each link that leads back is a failed row that says so.
  // The MLST commands each run sent, by run.
  // `inUrl`: the folder is the server URL's path (the top of the ids), not
  // the side's folder below the login folder.
  std::vector<int> ExpectTreeRuns(FakeFtpServer &server, const std::string &root,
                                  const LinkTree &tree, int levels, int runs, bool inUrl = false) {
    const std::string local = dir / (inUrl ? "down-url" : "down");
    MakeFolder(local);
    const std::string side =
        inUrl ? SideJson(kFtpIds, "", "", FtpAuth(server.Url() + root, "tester", "secret"))
              : FtpSide(server, root);
    const auto profile = Profile(ftp, side, pebblefold, SideJson("pebblefold", local));
    size_t files = 0;
    for (const auto &entry : tree.copied) files += entry.first.back() != '/';
    std::vector<int> looks;
    for (int run = 0; run < runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      server.ClearCommands();
      std::map<std::string, std::string> told;
      const RunResult result = Run(profile, local, levels, &told);
      looks.push_back(server.CountCommands("MLST"));
      EXPECT_EQ(0, result.run);
      EXPECT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
      EXPECT_EQ(0u, result.outcome.problems);
      EXPECT_EQ(tree.loops.size(), result.outcome.failed);
      EXPECT_EQ(tree.loops.size(), told.size());
      // A link the plug-in judges is a file's row; a folder the walk finds
      // it reached again, a folder's.
      size_t fileRows = 0;
      for (const std::string &link : tree.loops) {
        const bool asFile = told.count("/" + link) > 0;
        fileRows += asFile;
        const std::string &reason = told["/" + link + (asFile ? "" : "/")];
        EXPECT_NE(std::string::npos, reason.find("leads back")) << link << " : " << reason;
      }
      EXPECT_EQ((run == 0 ? files : 0) + fileRows, result.outcome.files);
      EXPECT_EQ(tree.copied, Held(local));
    }
    return looks;
  }

  // One run, stopped when it nests folders deeper than `levels` below
  // `local` or still runs after a minute; the rows by path.
  RunResult Run(const std::shared_ptr<_SYNCOBJ> &profile, const std::string &local, int levels,
                std::map<std::string, std::string> *told) {
    RowRecorder rows;
    const RunResult result = RunGuarded(profile, window, services, &rows, local, levels);
    for (const RowRecorder::Row &row : rows.Rows())
      (*told)[row.path.toStdString()] = row.reason.toStdString();
    return result;
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *ftp = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
};

// "d/ol/loop" and "d/ol/loop2" lead to "d/ol" itself, "d/ol/up" to the
// folder above it: none is walked again, twice in a row.
TEST_P(FakeLinkSync, AFolderEntryBackToAFolderTheWalkIsInsideIsNotWalkedAgain) {
  FakeFtpServer server(Shown());
  for (const char *folder : {"/t", "/t/d", "/t/d/ol"}) server.PutFolder(folder);
  server.PutFile("/t/top.txt", "top");
  server.PutFile("/t/d/ol/in.txt", "in");
  server.PutLink("/t/d/ol/loop", ".");
  server.PutLink("/t/d/ol/loop2", ".");
  server.PutLink("/t/d/ol/up", "..");
  const std::string local = dir / "down";
  MakeFolder(local);
  const auto profile = Profile(ftp, FtpSide(server, "/t"), pebblefold, SideJson("pebblefold", local));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    std::map<std::string, std::string> told;
    const RunResult result = Run(profile, local, 3, &told);
    ASSERT_EQ(0, result.run);
    EXPECT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
    EXPECT_EQ(3u, result.outcome.failed);
    EXPECT_EQ(0u, result.outcome.problems);
    EXPECT_EQ((run == 0 ? 2u : 0u) + 3u, result.outcome.files);
    EXPECT_EQ(3u, told.size());
    for (const char *link : {"/d/ol/loop", "/d/ol/loop2", "/d/ol/up"})
      EXPECT_NE(std::string::npos, told[link].find("leads back")) << link << " : " << told[link];
    const std::map<std::string, std::string> copied = {
        {"top.txt", "top"}, {"d/", ""}, {"d/ol/", ""}, {"d/ol/in.txt", "in"}};
    EXPECT_EQ(copied, Held(local));
  }
}

// Folders linking to each other on a server that answers PWD with the path
// it was given, links and all ("/t/a/toB/toA/..."): where each link leads is
// what its text says from where the walk knows its folder to be, so each
// link comes down once as the folder it leads to and within it the link
// back is a row. Two folders, and three (two links deep before each leads
// back).
TEST_P(FakeLinkSync, FoldersLinkingToEachOtherComeDownOnceWherePathsRunThroughTheLinks) {
  for (const int count : {2, 3}) {
    SCOPED_TRACE(std::to_string(count) + " folders");
    FakeFtpServer server(Shown());
    PutTree(server, "/t", FoldersLinkingToEachOther(count));
    ExpectTreeRuns(server, "/t", FoldersLinkingToEachOther(count), 5, 2);
  }
}

// Links below the top that lead to the top itself ("ol/up -> .."), to the
// folder holding it ("a/up2 -> ../..", beside the top's sibling "sib") and
// to the login folder ("a/b/upr -> ../../../.."): each is one row, twice
// in a row; nothing of the top's siblings comes down. Where the server
// shows such a link as the folder it leads to (MLSD), the run asks the
// facts of the top and of each folder holding it, once: one MLST each.
// The top named as the side's folder, and as the server URL's path.
TEST_P(FakeLinkSync, ALinkToTheTopOrAFolderHoldingItIsOneRow) {
  FakeFtpServer server(Shown());
  server.PutFile("/p/sib/s.txt", "a sibling's file");
  server.PutFolder("/p/sib");
  LinkTree tree;
  tree.files = {
      {"top.txt", "top"}, {"a/in.txt", "in"}, {"a/b/deep.txt", "deep"}, {"ol/o.txt", "o"}};
  tree.links = {{"a/up2", "../.."}, {"a/b/upr", "../../../.."}, {"ol/up", ".."}};
  tree.copied = {{"top.txt", "top"}, {"a/", ""},      {"a/in.txt", "in"}, {"a/b/", ""},
                 {"a/b/deep.txt", "deep"}, {"ol/", ""}, {"ol/o.txt", "o"}};
  tree.loops = {"a/up2", "a/b/upr", "ol/up"};
  PutTree(server, "/p/above", tree);
  for (const bool inUrl : {false, true}) {
    SCOPED_TRACE(inUrl ? "the top in the URL" : "the top as the side's folder");
    const std::vector<int> looks = ExpectTreeRuns(server, "/p/above", tree, 4, 2, inUrl);
    EXPECT_EQ((std::vector<int>{GetParam() ? 3 : 0, GetParam() ? 3 : 0}), looks);
  }
}

// A server serving one folder of its disk as its "/", whose PWD names the
// path through the links: "a/x" and "b/y" hold absolute paths of the disk
// ("<disk>/absmin/b", "<disk>/absmin/a"), which are no paths of the
// server's. Each comes down once as the folder it leads to, and within it
// the link back is one row ("a/x/y", "b/y/x"): with MLSD (by the facts)
// and without (where the link's end is untold, by what the walk sees).
TEST_P(FakeLinkSync, AbsoluteLinksOfTheServersDiskComeDownOnce) {
  FakeFtpServer::Options options = Shown();
  options.diskRoot = "/srv/served";
  FakeFtpServer server(options);
  LinkTree tree;
  tree.files = {{"a/fa.txt", "file a"}, {"b/fb.txt", "file b"}};
  tree.links = {{"a/x", "/srv/served/absmin/b"}, {"b/y", "/srv/served/absmin/a"}};
  tree.copied = {{"a/", ""},   {"a/fa.txt", "file a"}, {"a/x/", ""},   {"a/x/fb.txt", "file b"},
                 {"b/", ""},   {"b/fb.txt", "file b"}, {"b/y/", ""},   {"b/y/fa.txt", "file a"}};
  tree.loops = {"a/x/y", "b/y/x"};
  PutTree(server, "/absmin", tree);
  ExpectTreeRuns(server, "/absmin", tree, 4, 2);
}

// Where the server refuses renames, files go straight to their names: local
// files named as the server's links are never written through them (a link
// to a file beside it, to a file outside the synced folder, one that leads
// nowhere); a file beside them goes up.
TEST_P(FakeLinkSync, UploadsStraightToTheirNamesNeverWriteThroughALink) {
  FakeFtpServer server(Shown());
  for (const char *folder : {"/up", "/uout"}) server.PutFolder(folder);
  server.PutFile("/up/real.txt", "real");
  server.PutFile("/uout/o.txt", "outside");
  server.PutLink("/up/lf", "real.txt");
  server.PutLink("/up/lo", "../uout/o.txt");
  server.PutLink("/up/dang", "nothere");
  server.AddFault({[](const std::string &line) { return line.rfind("RNFR", 0) == 0; },
                   "550 Not enough privileges."});
  const std::string local = dir / "up";
  for (const char *name : {"lf", "lo", "dang"}) WriteFile(local + "/" + name, "written through", 1600000000);
  WriteFile(local + "/other.txt", "other", 1600000000);
  const auto profile = Profile(pebblefold, SideJson("pebblefold", local), ftp, FtpSide(server, "/up"));
  std::map<std::string, std::string> told;
  const RunResult result = Run(profile, std::string(), 0, &told);
  ASSERT_EQ(0, result.run);
  EXPECT_EQ(3u, result.outcome.failed);
  EXPECT_EQ("real", server.FileBytes("/up/real.txt"));
  EXPECT_EQ("outside", server.FileBytes("/uout/o.txt"));
  EXPECT_FALSE(server.HasFile("/up/nothere"));
  EXPECT_EQ("other", server.FileBytes("/up/other.txt"));
  EXPECT_EQ(3u, told.size());
  for (const char *link : {"/lf", "/lo", "/dang"})
    EXPECT_NE(std::string::npos, told[link].find("link")) << link << " : " << told[link];
}

INSTANTIATE_TEST_SUITE_P(Mlsd, FakeLinkSync, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Mlsd" : "ListOnly");
                         });

INSTANTIATE_TEST_SUITE_P(Servers, LinkSync, ::testing::Values("vsftpd", "proftpd", "proftpd-unjailed",
                                                              "pure-ftpd", "pure-ftpd-chrooted",
                                                              "sftp"),
                         ServerParamName);

}  // namespace
