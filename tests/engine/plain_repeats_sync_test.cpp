// Whole runs through the real loader, engine and plug-ins, from storages
// holding plain trees without a link whose folders list as a folder above
// them (RepeatingPlainTrees: a chain made with mkdir -p, a folder holding
// only one of its name three deep, a file of one name in every level, a
// folder copied into a sub-folder of itself, each dated alike), into local
// folders: from a local folder (whose file system tells a folder reached
// again, so no listing is compared), vsftpd (LIST, times to the day for
// these old folders), pure-ftpd (MLSD), and the servers that show a link to
// a folder as the folder it leads to: nginx's WebDAV and rclone serving
// WebDAV and SFTP with links followed. Every tree comes down whole, with no
// row, and a second run copies nothing: also one-name chains of 18 and 30
// levels and a project copied twice into a folder eight levels below
// itself, a project of folders copied five times into itself and chains of
// 250- and 200-byte names some 4,000 bytes deep, and, where the server
// cannot read a chain's last folder, all but
// that folder, which is the one row. On a local folder, a folder mounted
// below itself (the same device and inode as a folder on its way) is one
// row, and nothing below it is walked. From a vsftpd allowing three
// connections per address with one worker, a 30-level chain comes down whole
// run after run.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <ctime>
#include <map>
#include <stdexcept>
#include <string>

#include "common/json_object.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fileservers/link_tree.h"
#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/fileservers/rclone_server.h"
#include "tests/kit/fileservers/vsftpd_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// A storage holding a folder of the disk, and the source side that reads
// the test's folder `folder` there.
struct Site {
  std::string disk;  // the disk folder the side's paths start from
  std::string plugin;
  std::string side;  // the side's JSON, made by Side()
  TestAccount account;
  bool giveToAccount = false;
};

struct StorageKind {
  const char *name;
  std::string (*cannotRun)();
  // Throws when the storage cannot be had; `folder` the test's own folder
  // below the storage's top, `local` a folder of the test.
  Site (*start)(const std::string &folder, const std::string &local);
  // It reads every folder (it runs as root).
  bool readsAll = false;
};

std::string Runs() { return std::string(); }
std::string NeedsRoot() { return RunningAsRoot() ? std::string() : "the file servers are started as root only"; }

Site LocalSite(const std::string &folder, const std::string &local) {
  Site site;
  site.disk = local + "/disk";
  site.plugin = "pebblefold";
  site.side = SideJson("pebblefold", site.disk + folder);
  return site;
}

Site FtpSite(const char *name, const std::string &folder) {
  FtpServerBase *server = SharedFtpServerNamed(name);
  if (!server) throw std::runtime_error(std::string(name) + " does not start");
  Site site;
  site.disk = server->home();
  site.plugin = "ftp;ftps;ad_ftp";
  site.account = server->account();
  site.giveToAccount = true;
  site.side = SideJson(site.plugin, folder, "", FtpAuth(server->Url(), site.account.name, site.account.password));
  return site;
}

Site DavSite(const std::string &url, const std::string &user, const std::string &password,
         const std::string &disk, const std::string &folder) {
  Site site;
  site.disk = disk;
  site.plugin = "dav";
  JsonObject dav(SideJson("dav", folder).c_str());
  dav.Set("auth", DavAuth(url, user, password));
  site.side = dav.ToString();
  return site;
}

template <class Server>
Server *Started() {
  std::string why;
  Server *s = SharedServer<Server>(&why);
  if (!s) throw std::runtime_error(why);
  return s;
}

const StorageKind kKinds[] = {
    {"Local", Runs, LocalSite, true},
    {"Vsftpd", NeedsRoot, [](const std::string &folder, const std::string &) { return FtpSite("vsftpd", folder); }},
    {"PureFtpd", NeedsRoot,
     [](const std::string &folder, const std::string &) { return FtpSite("pure-ftpd", folder); }},
    {"Nginx", NginxDavServer::CannotRun,
     [](const std::string &folder, const std::string &) {
       NginxDavServer *s = Started<NginxDavServer>();
       return DavSite(s->Url(), s->User(), s->Password(), s->Folder(), folder);
     }},
    {"RcloneDav", RcloneServer::CannotRun,
     [](const std::string &folder, const std::string &) {
       RcloneDavServer *s = Started<RcloneDavServer>();
       return DavSite(s->Url(), s->User(), s->Password(), s->Folder(), folder);
     },
     true},
    {"RcloneSftp", RcloneServer::CannotRun,
     [](const std::string &folder, const std::string &local) {
       RcloneSftpServer *s = Started<RcloneSftpServer>();
       Site site;
       site.disk = s->Folder();
       site.plugin = "sftp";
       site.side = SideJson("sftp", folder, "\"known_hosts\":\"" + local + "/known_hosts\"",
                            SftpAuth(s->Url(), s->User(), s->Password()));
       return site;
     },
     true},
};

class PlainRepeatsSync : public ::testing::TestWithParam<StorageKind> {
 protected:
  void SetUp() override {
    const std::string why = GetParam().cannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    folder = "/" + NewGuid().substr(1, 8);
    try {
      site = GetParam().start(folder, dir.path());
    } catch (const std::exception &e) {
      FAIL() << e.what();
    }
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    from = registry.Find(site.plugin);
    ASSERT_TRUE(pebblefold && from) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    MakeFolder(site.disk + folder);
  }

  // Whether the account cannot read a folder only root may (the server
  // does not run as root for it).
  bool HonoursPermissions() const { return !GetParam().readsAll; }

  // `part` put below `prefix` ("x/") of *tree, dated with it.
  static void AddTree(LinkTree *tree, const std::string &prefix, const LinkTree &part) {
    for (const auto &[path, bytes] : part.files) tree->files[prefix + path] = bytes;
    for (const auto &[path, target] : part.links) tree->links[prefix + path] = target;
    tree->copied[prefix] = "";
    for (const auto &[path, bytes] : part.copied) tree->copied[prefix + path] = bytes;
    for (const std::string &path : part.unreadable) tree->unreadable.push_back(prefix + path);
    tree->foldersAlike = tree->foldersAlike || part.foldersAlike;
  }

  // From the site's folder into `local`, with `threads` workers.
  std::shared_ptr<_SYNCOBJ> Profile(const std::string &local, int threads) {
    return MakeProfile(from, pebblefold,
                       "{\"name\":\"plain repeats\",\"from\":" + site.side + ",\"to\":" +
                           SideJson("pebblefold", local) + ",\"strategy\":{\"burst\":false,\"thread\":" +
                           std::to_string(threads) + "},\"time\":{\"type\":\"manual\"}}");
  }

  void Put(const LinkTree &tree) {
    std::string error;
    if (site.giveToAccount)
      ASSERT_TRUE(PutLinkTree(site.disk + folder, tree, site.account, &error)) << error;
    else
      ASSERT_TRUE(WriteLinkTree(site.disk + folder, tree, &error)) << error;
  }

  // Two runs into one local folder, each to its end (stopped when it nests
  // folders deeper than `levels` or still runs after a minute): each leaves
  // `copied`, with a row at each of `rows` that holds its words; the first
  // copies `files` files, the second none.
  void ExpectRuns(const std::map<std::string, std::string> &copied,
                  const std::map<std::string, std::string> &rows, int levels) {
    const std::string local = dir / "down";
    MakeFolder(local);
    size_t files = 0;
    for (const auto &entry : copied) files += entry.first.back() != '/';
    const auto profile = Profile(local, 3);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      RowRecorder recorder;
      const RunResult result = RunGuarded(profile, window, services, &recorder, local, levels);
      ASSERT_EQ(0, result.run);
      ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
      EXPECT_EQ(0u, result.outcome.problems) << log.Text();
      EXPECT_EQ(rows.size(), result.outcome.failed);
      EXPECT_EQ(run == 0 ? files : 0u, result.outcome.copied);
      std::map<std::string, std::string> told = recorder.ByPath();
      EXPECT_EQ(rows.size(), told.size()) << testing::PrintToString(told);
      for (const auto &[path, words] : rows)
        EXPECT_NE(std::string::npos, told[path].find(words)) << path << " : " << told[path];
      EXPECT_EQ(copied, Held(local));
    }
  }

  Site site;
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *from = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
  std::string folder;
};

TEST_P(PlainRepeatsSync, PlainTreesThatRepeatAFolderAboveComeDownWhole) {
  const LinkTree tree = RepeatingPlainTrees();
  Put(tree);
  ExpectRuns(tree.copied, {}, 9);
}

// Plain trees that repeat a folder above them far down, each dated alike:
// one-name chains of 18 and 30 levels whose last folder lacks only the
// next, one with the same file in every level, and a project copied twice
// into a folder eight levels below itself whose last copy lost its
// sub-folders. Each comes down whole, with no row.
TEST_P(PlainRepeatsSync, PlainTreesThatRepeatFarDownComeDownWhole) {
  LinkTree tree;
  AddTree(&tree, "c18/", OneNameChain(18, false));
  AddTree(&tree, "c30/", OneNameChain(30, false));
  AddTree(&tree, "f30/", OneNameChain(30, true));
  AddTree(&tree, "copied/", CopiedIntoItself(2));
  Put(tree);
  ExpectRuns(tree.copied, {}, 33);
}

// The same kinds of plain tree as a script makes them now: one-name chains
// of 5, 12 and 30 levels and a project copied twice into itself, every
// folder dated within this minute, which a LIST-only FTP server shows to the
// minute alone (vsftpd). Each comes down whole, with no row.
TEST_P(PlainRepeatsSync, PlainTreesDatedWithinTheMinuteComeDownWhole) {
  LinkTree tree;
  AddTree(&tree, "c5/", OneNameChain(5, false));
  AddTree(&tree, "f12/", OneNameChain(12, true));
  AddTree(&tree, "f30/", OneNameChain(30, true));
  AddTree(&tree, "copied/", CopiedIntoItself(2));
  const time_t now = time(nullptr);
  tree.foldersTime = now - now % 60;
  Put(tree);
  ExpectRuns(tree.copied, {}, 33);
}

// Plain trees at the rule's own bounds, each dated alike: a project whose
// top holds only folders, copied five times into its own "a1/a2/bk" (the
// last copy's "bk" empty), and one-name chains of long names whose deepest
// paths near the longest a file system serves (250 bytes x 16 levels,
// with a file in every level and without; 200 bytes x 20). Each comes
// down whole, with no row.
TEST_P(PlainRepeatsSync, PlainTreesAtTheRulesBoundsComeDownWhole) {
  LinkTree tree;
  AddTree(&tree, "pf/", FoldersCopiedIntoItself(5));
  AddTree(&tree, "n/", OneNameChain(16, false, false, std::string(250, 'n')));
  AddTree(&tree, "f/", OneNameChain(16, true, false, std::string(250, 'f')));
  AddTree(&tree, "m/", OneNameChain(20, true, false, std::string(200, 'm')));
  Put(tree);
  ExpectRuns(tree.copied, {}, 24);
}

// A one-name chain 30 levels deep, the same file in every level, whose
// last folder the server cannot read: everything else comes down, and the
// last folder is the one row, a folder that cannot be listed.
TEST_P(PlainRepeatsSync, AChainEndingInAFolderTheServerCannotReadComesDownToIt) {
  if (!HonoursPermissions()) GTEST_SKIP() << "the server reads every folder (it runs as root)";
  LinkTree tree;
  AddTree(&tree, "u30/", OneNameChain(30, true, true));
  Put(tree);
  std::string last = "/u30";
  for (int level = 0; level < 30; ++level) last += "/x";
  const std::string local = dir / "down";
  MakeFolder(local);
  const auto profile = Profile(local, 3);
  RowRecorder recorder;
  const RunResult result = RunGuarded(profile, window, services, &recorder, local, 33);
  ASSERT_EQ(0, result.run);
  ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
  EXPECT_EQ(1u, result.outcome.problems) << log.Text();
  EXPECT_EQ(0u, result.outcome.failed);
  EXPECT_EQ(29u, result.outcome.copied);
  std::map<std::string, std::string> told = recorder.ByPath();
  EXPECT_EQ(1u, told.size()) << testing::PrintToString(told);
  EXPECT_NE(std::string::npos, told[last].find("cannot be listed")) << last << " : " << told[last];
  EXPECT_EQ(tree.copied, Held(local));
}

// A folder mounted below itself ("t/m" the same as "t", mount --bind) on a
// local folder: the file system tells it, so it is one row that says it
// leads back, nothing below it is walked, and no listing is compared:
// beside it, the plain trees that repeat a folder above come down whole.
class LocalRepeatsSync : public PlainRepeatsSync {};

TEST_P(LocalRepeatsSync, AFolderMountedBelowItselfIsOneRow) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting needs root";
  LinkTree tree = RepeatingPlainTrees();
  tree.files["t/in.txt"] = "inside";
  tree.copied["t/"] = "";
  tree.copied["t/in.txt"] = "inside";
  Put(tree);
  const std::string top = site.disk + folder + "/t";
  MakeFolder(top + "/m");
  ASSERT_EQ(0, mount(top.c_str(), (top + "/m").c_str(), nullptr, MS_BIND, nullptr)) << "mount --bind";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{top + "/m"};
  ExpectRuns(tree.copied, {{"/t/m", "leads back"}}, 9);
  EXPECT_NE(std::string::npos, log.Text().find("not followed: the same as")) << log.Text();
}

// vsftpd allowing three connections per address, one worker: what the
// walk lists to judge a folder stays within the run's own connections (no
// "421 There are too many connections"), so a 30-level chain with a file in
// every level comes down whole, run after run.
TEST(PlainRepeatsWithinConnections, AThirtyLevelChainComesDownWholeFromAVsftpdAllowingThree) {
  if (!RunningAsRoot()) GTEST_SKIP() << "vsftpd is started as root only";
  VsftpdServer server(VsftpdServer::Lockdown::kThreeConnectionsPerAddress);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
  Protocol *pebblefold = registry.Find("pebblefold"), *ftp = registry.Find("ftp;ftps;ad_ftp");
  ASSERT_TRUE(pebblefold && ftp) << "plug-ins missing in QF_BIN_DIR";
  SyncServices services;
  services.log = &log;
  services.status = &reporter;
  services.retryWaitMs = 10;
  const std::string folder = "/" + NewGuid().substr(1, 8);
  MakeFolder(server.home() + folder);
  const LinkTree chain = OneNameChain(30, true);
  ASSERT_TRUE(PutLinkTree(server.home() + folder, chain, server.account(), &error)) << error;
  const std::string side =
      SideJson("ftp;ftps;ad_ftp", folder, "", FtpAuth(server.Url(), server.account().name, server.account().password));
  TempDir dir;
  TestWindow window;
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const std::string local = dir / ("down" + std::to_string(run));
    MakeFolder(local);
    const auto profile = MakeProfile(
        ftp, pebblefold,
        "{\"name\":\"three connections\",\"from\":" + side + ",\"to\":" + SideJson("pebblefold", local) +
            ",\"strategy\":{\"burst\":false,\"thread\":1},\"time\":{\"type\":\"manual\"}}");
    RowRecorder recorder;
    log.Clear();
    const RunResult result = RunGuarded(profile, window, services, &recorder, local, 33);
    ASSERT_EQ(0, result.run);
    EXPECT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
    EXPECT_EQ(0u, result.outcome.problems) << log.Text();
    EXPECT_EQ(0u, result.outcome.failed) << log.Text();
    EXPECT_EQ(30u, result.outcome.copied);
    EXPECT_TRUE(recorder.Rows().empty()) << recorder.Rows().front().path.toStdString() << " : "
                                         << recorder.Rows().front().reason.toStdString();
    EXPECT_EQ(0u, log.Count("too many connections")) << log.Text();
    EXPECT_EQ(chain.copied, Held(local));
  }
}

std::string KindName(const ::testing::TestParamInfo<StorageKind> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Storages, PlainRepeatsSync, ::testing::ValuesIn(kKinds), KindName);
INSTANTIATE_TEST_SUITE_P(Storages, LocalRepeatsSync, ::testing::Values(kKinds[0]), KindName);

}  // namespace
