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
// row, and a second run copies nothing. On a local folder, a folder mounted
// below itself (the same device and inode as a folder on its way) is one
// row, and nothing below it is walked.
#include <gtest/gtest.h>

#include <sys/mount.h>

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
    {"Local", Runs, LocalSite},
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
     }},
    {"RcloneSftp", RcloneServer::CannotRun,
     [](const std::string &folder, const std::string &local) {
       RcloneSftpServer *s = Started<RcloneSftpServer>();
       Site site;
       site.disk = s->Folder();
       site.plugin = "sftp";
       site.side = SideJson("sftp", folder, "\"known_hosts\":\"" + local + "/known_hosts\"",
                            SftpAuth(s->Url(), s->User(), s->Password()));
       return site;
     }},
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
    const auto profile =
        MakeProfile(from, pebblefold,
                    "{\"name\":\"plain repeats\",\"from\":" + site.side + ",\"to\":" +
                        SideJson("pebblefold", local) +
                        ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":\"manual\"}}");
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      RowRecorder recorder;
      const RunResult result = RunGuarded(profile, window, services, &recorder, local, levels);
      ASSERT_EQ(0, result.run);
      ASSERT_FALSE(result.outcome.stopped) << "walked deeper than the tree goes, or on and on";
      EXPECT_EQ(0u, result.outcome.problems) << log.Text();
      EXPECT_EQ(rows.size(), result.outcome.failed);
      EXPECT_EQ(run == 0 ? files : 0u, result.outcome.copied);
      std::map<std::string, std::string> told;
      for (const RowRecorder::Row &row : recorder.Rows()) told[row.path.toStdString()] = row.reason.toStdString();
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

std::string KindName(const ::testing::TestParamInfo<StorageKind> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Storages, PlainRepeatsSync, ::testing::ValuesIn(kKinds), KindName);
INSTANTIATE_TEST_SUITE_P(Storages, LocalRepeatsSync, ::testing::Values(kKinds[0]), KindName);

}  // namespace
