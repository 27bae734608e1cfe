// Whole runs through the real loader, engine and webdav, sftp and
// local-folder plug-ins, from server folders holding links to folders, into
// local folders, on servers that show such a link as the folder it leads to
// and give nothing to tell the two apart: nginx's WebDAV (the kit's), and
// rclone serving WebDAV and SFTP with links followed (-L; its SFTP realpath
// answers the path through the links). Two and three folders linking to
// each other, a link two folders up its own path, a link to its own folder
// beside one to the folder above, a link back beside a deeper one, and 100
// links back in one folder: a folder the walk reaches again is one row that
// says it leads back, nothing is made for it, every run ends, and a second
// run copies nothing and gives the same rows. Beside each tree, folders
// that repeat a name without a link (a chain of folders each holding only
// one of its own name, its listings alike to the second, and one ending in
// an empty folder, an empty folder, a folder in a folder of its name, and
// the repeating plain trees of RepeatingPlainTrees) come down whole. 200
// links back cost the walk a listing or two each (the count is printed). A
// folder linking to itself below 10 and 12 links to sibling folders, and a
// ring of eight folders, run into the server's link limit before the far
// folder: each comes down once for each plain way to it. On nginx behind a
// relay of the test's: a listing left unanswered while a link is judged is
// asked again, where every listing of the judgement is cut the folder is a
// row until a retry can tell it, and a file passing by while the far folder
// is listed does not make the link plain. On rclone keeping its listings, a
// link back made again on the disk is told by a new profile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_object.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fileservers/link_tree.h"
#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/fileservers/rclone_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/relay/http_reply_cut.h"
#include "tests/kit/relay/tcp_relay.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// Where a server serves a folder of the disk, and how to sign in there.
struct Site {
  std::string url, user, password, disk;
};

struct ServerKind {
  const char *name;
  const char *plugin;  // "dav" or "sftp"
  std::string (*cannotRun)();
  Site (*start)();  // throws when the server does not start
};

Site Nginx() {
  std::string why;
  NginxDavServer *s = SharedServer<NginxDavServer>(&why);
  if (!s) throw std::runtime_error(why);
  return {s->Url(), s->User(), s->Password(), s->Folder()};
}

template <class Server>
Site Rclone() {
  std::string why;
  Server *s = SharedServer<Server>(&why);
  if (!s) throw std::runtime_error(why);
  return {s->Url(), s->User(), s->Password(), s->Folder()};
}

const ServerKind kKeptListings = {"RcloneDavKeptListings", "dav", RcloneServer::CannotRun,
                                  Rclone<RcloneListingsKeptDavServer>};

const ServerKind kKinds[] = {
    {"Nginx", "dav", NginxDavServer::CannotRun, Nginx},
    {"RcloneDav", "dav", RcloneServer::CannotRun, Rclone<RcloneDavServer>},
    {"RcloneSftp", "sftp", RcloneServer::CannotRun, Rclone<RcloneSftpServer>},
};

void SetFolderTime(const std::string &path, time_t when) {
  const timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimes(path.c_str(), times)) << path;
}

class ShownLinkSync : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    const std::string why = GetParam().cannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    try {
      site = GetParam().start();
    } catch (const std::exception &e) {
      FAIL() << e.what();
    }
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    server = registry.Find(GetParam().plugin);
    ASSERT_TRUE(pebblefold && server) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    folder = "/" + NewGuid().substr(1, 8);
    MakeFolder(site.disk + folder);
  }

  // The tree, and beside it in "n" folders that repeat names without a
  // link; what a copy holds.
  std::map<std::string, std::string> Put(const LinkTree &tree) {
    const std::string root = site.disk + folder;
    std::string error;
    EXPECT_TRUE(WriteLinkTree(root, tree, &error)) << error;
    WriteFiles(root, {{"n/r/r/r/f.txt", "at the end of a chain"},
                      {"n/same/same/x.txt", "in a folder of its parent's name"}});
    for (const char *empty : {"n/z/z/z", "n/empty"}) MakeFolder(root + "/" + empty);
    // Each folder of a chain lists only the next, named as itself, with one
    // time: "n/r" lists what "n/r/r" lists, and "n/z" what "n/z/z" lists.
    for (const char *chained : {"n/r/r", "n/r/r/r", "n/z/z", "n/z/z/z"})
      SetFolderTime(root + "/" + chained, 1600000000);
    std::map<std::string, std::string> copied = tree.copied;
    for (const char *entry : {"n/", "n/r/", "n/r/r/", "n/r/r/r/", "n/same/", "n/same/same/", "n/z/",
                              "n/z/z/", "n/z/z/z/", "n/empty/"})
      copied[entry] = "";
    copied["n/r/r/r/f.txt"] = "at the end of a chain";
    copied["n/same/same/x.txt"] = "in a folder of its parent's name";
    // And in "p" plain trees that repeat a folder above them further down.
    const LinkTree plain = RepeatingPlainTrees();
    MakeFolder(root + "/p");
    EXPECT_TRUE(WriteLinkTree(root + "/p", plain, &error)) << error;
    copied["p/"] = "";
    for (const auto &[path, bytes] : plain.copied) copied["p/" + path] = bytes;
    return copied;
  }

  // A profile from this test's server folder into a fresh local folder,
  // through `port` (a relay's) when given.
  std::shared_ptr<_SYNCOBJ> Down(const std::string &local, int port = 0) {
    MakeFolder(local);
    std::string url = site.url;
    if (port) {
      const size_t colon = url.rfind(':');
      const size_t end = url.find('/', colon);
      url = url.substr(0, colon + 1) + std::to_string(port) + (end == std::string::npos ? "" : url.substr(end));
    }
    std::string side;
    if (std::string(GetParam().plugin) == "sftp") {
      side = SideJson("sftp", folder, "\"known_hosts\":\"" + (dir / "known_hosts") + "\"",
                      SftpAuth(url, site.user, site.password));
    } else {
      JsonObject dav(SideJson("dav", folder).c_str());
      dav.Set("auth", DavAuth(url, site.user, site.password));
      side = dav.ToString();
    }
    return MakeProfile(server, pebblefold,
                       "{\"name\":\"shown links\",\"from\":" + side + ",\"to\":" +
                           SideJson("pebblefold", local) +
                           ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":"
                           "\"manual\"}}");
  }

  // Two runs of the tree from the server into one local folder, each to its
  // end (one that nests folders deeper than any of these trees, or still
  // runs after a minute, walks a loop again and again: it is stopped).
  // Each leaves what a copy of the tree holds, and fails each folder
  // reached again, with a row that says it leads back; the first copies
  // every file, the second none.
  void ExpectRuns(const LinkTree &tree, int port = 0, int levels = 10) {
    const std::map<std::string, std::string> copied = Put(tree);
    size_t files = 0;
    for (const auto &entry : copied) files += entry.first.back() != '/';
    const std::string local = dir / "down";
    const auto profile = Down(local, port);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      RowRecorder rows;
      const RunResult result = RunGuarded(profile, window, services, &rows, local, levels);
      ASSERT_EQ(0, result.run);
      ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
      EXPECT_EQ(0u, result.outcome.problems) << log.Text();
      EXPECT_EQ(tree.loops.size(), result.outcome.failed);
      EXPECT_EQ(run == 0 ? files : 0u, result.outcome.copied);
      std::map<std::string, std::string> told = rows.ByPath();
      EXPECT_EQ(tree.loops.size(), told.size());
      for (const std::string &loop : tree.loops) {
        const std::string path = "/" + loop + "/";
        EXPECT_NE(std::string::npos, told[path].find("leads back")) << path << " : " << told[path];
      }
      EXPECT_EQ(copied, Held(local));
    }
  }

  // nginx's own port (the site's URL's).
  int NginxPort() const {
    std::string why;
    return SharedServer<NginxDavServer>(&why)->Port();
  }

  Site site;
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *server = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
  std::string folder;
};

// "a/tob" -> "../b" and "b/toa" -> "../a": "a/tob" comes down as "b", and
// within it "toa" is "a" again, one row (as is "b/toa/tob").
TEST_P(ShownLinkSync, TwoFoldersLinkingToEachOtherComeDownOnce) {
  ExpectRuns(FoldersLinkingToEachOther(2));
}

// Three folders each linking to the other two: the walk goes two links
// deep before each leads back.
TEST_P(ShownLinkSync, ThreeFoldersLinkingToEachOtherComeDownOnce) {
  ExpectRuns(FoldersLinkingToEachOther(3));
}

// "d1/d2/d3/up2" -> "../..": back to "d1", a folder the walk came through
// below the top.
TEST_P(ShownLinkSync, ALinkTwoFoldersUpComesDownOnce) { ExpectRuns(LinkTwoUp()); }

// "self" -> "." beside "a/l" -> "..": each is one row, and each file
// comes down once.
TEST_P(ShownLinkSync, ALinkToItsOwnFolderBesideALinkUpComesDownOnce) { ExpectRuns(SelfAndParentLinks()); }

// "sub/loop" -> ".." beside "sub/deeper/up2" -> "../..".
TEST_P(ShownLinkSync, ALinkBackBesideADeeperLinkBackComesDownOnce) {
  ExpectRuns(LinkBackBesideADeeperOne());
}

// 200 links back: 100 to their own folder at the top, 100 in "d" to the
// folder above. Each is one row, found with a listing or two of its own;
// the run's listings are printed.
TEST_P(ShownLinkSync, TwoHundredLinksBackCostAListingOrTwoEach) {
  if (std::string(GetParam().name) == "RcloneDav")
    GTEST_SKIP() << "rclone serve webdav -L follows every link of a listing anew through each link of "
                    "the folder's path: a listing of 200 links 31 links down takes it some 15 s";
  LinkTree tree;
  tree.files = {{"f.txt", "eff"}, {"d/g.txt", "gee"}};
  tree.copied = {{"f.txt", "eff"}, {"d/", ""}, {"d/g.txt", "gee"}};
  for (int i = 0; i < 100; ++i) {
    const std::string name = "l" + std::to_string(1000 + i).substr(1);
    tree.links[name] = ".";
    tree.links["d/" + name] = "..";
    tree.loops.push_back(name);
    tree.loops.push_back("d/" + name);
  }
  std::string error;
  ASSERT_TRUE(WriteLinkTree(site.disk + folder, tree, &error)) << error;
  const std::string local = dir / "down";
  const auto profile = Down(local);
  RowRecorder rows;
  log.Clear();
  const auto began = std::chrono::steady_clock::now();
  const RunResult result = RunGuarded(profile, window, services, &rows, local, 3);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const size_t listings = log.Count("GetFileList id: [");
  std::printf("[ figures  ] 200 links back on %s: %zu listings (%zu folders walked), %.2f s\n",
              GetParam().name, listings, static_cast<size_t>(202), seconds);
  ASSERT_EQ(0, result.run);
  ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
  EXPECT_EQ(0u, result.outcome.problems);
  EXPECT_EQ(200u, result.outcome.failed);
  EXPECT_EQ(2u, result.outcome.copied);
  size_t back = 0;
  for (const RowRecorder::Row &row : rows.Rows()) back += row.reason.contains(QStringLiteral("leads back"));
  EXPECT_EQ(200u, back);
  EXPECT_LE(listings, 202u + 2 * 200u) << "the walk's own 202 listings, and at most two for each link back";
  EXPECT_EQ(tree.copied, Held(local));
}

// 100 links in "d" back to the folder above it: each is one row, and the
// run ends.
TEST_P(ShownLinkSync, AHundredLinksBackInOneFolderComeDownOnce) {
  LinkTree tree;
  tree.files = {{"f.txt", "eff"}, {"d/g.txt", "gee"}};
  tree.copied = {{"f.txt", "eff"}, {"d/", ""}, {"d/g.txt", "gee"}};
  for (int i = 0; i < 100; ++i) {
    const std::string link = "d/l" + std::to_string(1000 + i).substr(1);
    tree.links[link] = "..";
    tree.loops.push_back(link);
  }
  ExpectRuns(tree);
}

// A folder linking to itself reached through 10 and 12 links to sibling
// folders ("g00/n" -> "../g01", ...): below some 9 links the way through
// "self" runs into the server's link limit before the far folder, where
// nginx fails the path and rclone leaves the link out. That is the
// server's word: the folder comes down once for each of the 11 and 13
// plain ways to it, and each "self" is one row.
TEST_P(ShownLinkSync, ALoopBelowTenLinksComesDownOncePerWay) { ExpectRuns(LoopBelowLinks(10), 0, 14); }
TEST_P(ShownLinkSync, ALoopBelowTwelveLinksComesDownOncePerWay) { ExpectRuns(LoopBelowLinks(12), 0, 16); }

// A ring of eight folders each linking to the next: the way round is eight
// folders long, and six times round it is past the link limit. From each
// folder the ring comes down once, and the way back to it is one row.
TEST_P(ShownLinkSync, ARingOfEightComesDownOncePerFolder) { ExpectRuns(RingOfFolders(8), 0, 12); }

// nginx alone: through a relay of the test's.
class NginxShownLinks : public ShownLinkSync {
 protected:
  // "tq/l" -> "." beside "tq/f.txt".
  static LinkTree LinkInTq() {
    LinkTree tree;
    tree.files = {{"tq/f.txt", "eff"}};
    tree.links = {{"tq/l", "."}};
    tree.copied = {{"tq/", ""}, {"tq/f.txt", "eff"}};
    tree.loops = {"tq/l"};
    return tree;
  }
  // Whether a request lists a folder at least two links into "tq/l".
  static bool IntoTheLoop(const std::string &method, const std::string &target) {
    return method == "PROPFIND" && target.find("/tq/l/l/") != std::string::npos;
  }
};

// A listing made while the walk judges "tq/l" left unanswered once (the
// plug-in gives up on it after its low-speed time): it is asked again, and
// the link is still told by what its way lists far down, one row, each file
// once.
TEST_P(NginxShownLinks, AListingLeftUnansweredWhileALinkIsJudgedIsAskedAgain) {
  std::atomic<int> held{0};
  RelayThread relay(0, NginxPort(), LeaveUnanswered([&](const std::string &method, const std::string &target) {
                      return IntoTheLoop(method, target) && held.fetch_add(1) == 0;
                    }));
  ExpectRuns(LinkInTq(), relay.Port());
  EXPECT_GT(held.load(), 1) << "no listing went unanswered";
}

// Every listing into the loop cut as it is asked for: whether "tq/l" leads
// back cannot be told, and it is neither walked nor left out as a link
// back: a row says so and why, beside every other file copied. Asked to
// try again with the relay passing everything, the run tells the link and
// says so instead.
TEST_P(NginxShownLinks, ALinkThatCannotBeJudgedIsARowUntilItCanBe) {
  std::atomic<bool> cutting{true};
  RelayThread relay(0, NginxPort(), CutAtRequest([&](const std::string &method, const std::string &target) {
                      return cutting.load() && IntoTheLoop(method, target);
                    }));
  const std::map<std::string, std::string> copied = Put(LinkInTq());
  const std::string local = dir / "down";
  const auto profile = Down(local, relay.Port());
  RowRecorder rows;
  std::map<std::string, std::string> untold;
  window.failAnswers = {QMessageBox::Retry};
  window.beforeFailAnswer = [&] {
    untold = rows.ByPath();
    cutting = false;
  };
  const RunResult result = RunGuarded(profile, window, services, &rows, local, 10);
  ASSERT_EQ(0, result.run);
  ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
  ASSERT_EQ(1u, window.failAsks.size()) << log.Text();
  EXPECT_EQ(1u, untold.size()) << testing::PrintToString(untold);
  const std::string &why = untold["/tq/l"];
  EXPECT_NE(std::string::npos, why.find("cannot be told")) << why;
  EXPECT_NE(std::string::npos, why.find("/tq/l/l")) << why;
  EXPECT_EQ(0u, result.outcome.problems);
  EXPECT_EQ(1u, result.outcome.failed);
  std::map<std::string, std::string> told = rows.ByPath();
  EXPECT_EQ(1u, told.size()) << testing::PrintToString(told);
  EXPECT_NE(std::string::npos, told["/tq/l/"].find("leads back")) << told["/tq/l/"];
  EXPECT_EQ(copied, Held(local));
}

// A file written into "tq" while the far folder down "tq/l" is listed, and
// removed as the answer comes (another client passing by): that listing
// differs from "tq"'s once. It is asked again, and the link is told as
// ever: one row, each file once.
TEST_P(NginxShownLinks, AFilePassingByWhileTheFarFolderIsListedIsAskedAgain) {
  std::string far = "/tq";
  for (int i = 0; i < 31; ++i) far += "/l";
  std::atomic<int> passed{0};
  const std::string tq = site.disk + folder + "/tq", passer = tq + "/passing.txt";
  // The folder keeps its time: only the file passes by.
  auto keepingTime = [tq](const std::function<void()> &change) {
    struct stat before;
    if (stat(tq.c_str(), &before) != 0) return;
    change();
    const timeval times[2] = {{before.st_atime, 0}, {before.st_mtime, 0}};
    utimes(tq.c_str(), times);
  };
  RelayThread relay(0, NginxPort(),
                    WhileAnswering(
                        [&](const std::string &method, std::string target) {
                          if (!target.empty() && target.back() == '/') target.pop_back();
                          return method == "PROPFIND" && target.size() >= far.size() &&
                                 target.compare(target.size() - far.size(), far.size(), far) == 0 &&
                                 passed.fetch_add(1) == 0;
                        },
                        [&] { keepingTime([&] { WriteFile(passer, "passing by"); }); },
                        [&] { keepingTime([&] { std::remove(passer.c_str()); }); }));
  ExpectRuns(LinkInTq(), relay.Port());
  EXPECT_GE(passed.load(), 1) << "the far folder was never listed";
}

// rclone serving WebDAV as it ships, its listings kept for minutes: a tree
// synced once, then made again on the disk (the file newer), and synced by
// a new profile twice. rclone shows the old times at the paths it listed
// before and the new ones elsewhere, so that the folders down the link list
// alike but for their times: the link is still told, each run one row, each
// file once.
class KeptListingsShownLinks : public NginxShownLinks {};

TEST_P(KeptListingsShownLinks, ALinkBackMadeAgainOnTheDiskIsToldByANewProfile) {
  const std::map<std::string, std::string> first = Put(LinkInTq());
  {
    const std::string local = dir / "first";
    RowRecorder rows;
    const RunResult result = RunGuarded(Down(local), window, services, &rows, local, 10);
    ASSERT_EQ(0, result.run);
    ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
    EXPECT_EQ(first, Held(local));
  }
  const std::string tq = site.disk + folder + "/tq";
  std::filesystem::remove_all(tq);
  std::string error;
  ASSERT_TRUE(WriteLinkTree(site.disk + folder, LinkInTq(), &error)) << error;
  WriteFile(tq + "/f.txt", "eff", 1700000000);
  const std::map<std::string, std::string> copied = first;
  const std::string local = dir / "second";
  const auto profile = Down(local);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    RowRecorder rows;
    const RunResult result = RunGuarded(profile, window, services, &rows, local, 10);
    ASSERT_EQ(0, result.run);
    ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
    EXPECT_EQ(1u, result.outcome.failed);
    std::map<std::string, std::string> told = rows.ByPath();
    EXPECT_EQ(1u, told.size()) << testing::PrintToString(told);
    EXPECT_NE(std::string::npos, told["/tq/l/"].find("leads back")) << told["/tq/l/"];
    EXPECT_EQ(copied, Held(local));
  }
}

std::string ServerName(const ::testing::TestParamInfo<ServerKind> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Servers, ShownLinkSync, ::testing::ValuesIn(kKinds), ServerName);
INSTANTIATE_TEST_SUITE_P(Servers, NginxShownLinks, ::testing::Values(kKinds[0]), ServerName);
INSTANTIATE_TEST_SUITE_P(Servers, KeptListingsShownLinks, ::testing::Values(kKeptListings), ServerName);

}  // namespace
