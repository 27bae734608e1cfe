// A file the server refuses at its close is not copied. rclone serve sftp
// stores a file only once its handle is closed, and refuses it there when
// its path is too long for the disk behind it. Whole runs through the real
// loader, engine and sftp plug-in, from a local folder into rclone: a tree
// whose deepest file's path fits the server's disk (4077 bytes) while the
// temporary beside it does not. That file fails every attempt of each run
// with the server's status, is neither stored nor recorded, and the next run
// sends it again; the files beside it arrive whole.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/fileservers/rclone_server.h"
#include "tests/kit/fileservers/shared_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

// The longest path the server's disk takes (PATH_MAX without its NUL).
constexpr size_t kLongestPath = 4095;
// The deepest file's path on the server's disk, as in the case reported.
constexpr size_t kDeepPath = 4077;
constexpr char kDeepName[] = "deep.txt";

struct Case {
  const char *name;
  RcloneServer *(*server)(std::string *why);
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

template <class Server>
RcloneServer *Shared(std::string *why) {
  return SharedServer<Server>(why);
}

class RefusedCloseSync : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const std::string cannot = RcloneServer::CannotRun();
    if (!cannot.empty()) GTEST_SKIP() << cannot;
    std::string why;
    server = GetParam().server(&why);
    ASSERT_TRUE(server) << why;
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    sftp = registry.Find("sftp");
    ASSERT_TRUE(pebblefold && sftp) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
  }

  // One run of `profile`, its rows kept in `rows`.
  RunResult Run(const std::shared_ptr<_SYNCOBJ> &profile) {
    rows.Clear();
    log.Clear();
    return RunEngine(profile, window, services, &rows);
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  Protocol *sftp = nullptr;
  RcloneServer *server = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
  RowRecorder rows;
};

TEST_P(RefusedCloseSync, AFileRefusedAtItsCloseFailsEveryAttemptAndIsSentAgainNextRun) {
  // The target folder is made through the server, so that listings it
  // keeps know it.
  const std::string knownHosts = dir / "known_hosts";
  const std::string auth = SftpAuth(server->Url(), server->User(), server->Password());
  ProtocolHolder maker = NewFtpObject(true);
  maker->SetOpt("known_hosts", knownHosts.c_str());
  ASSERT_EQ(0, maker->Connect(nullptr, auth.c_str()));
  _FS_FILE_V2 made;
  made.filename = conformance::UniqueName("refusedclose");
  ASSERT_EQ(0, maker->CreateDirectoryW("", &made, nullptr));
  const std::string folder = "/" + made.filename;
  const std::string disk = server->Folder() + folder;

  // Folders of 200 bytes, the last one shorter, down to the deepest file;
  // mid.txt one folder above it.
  const size_t deepFolder = kDeepPath - 1 - std::strlen(kDeepName);  // its folder's path on the disk
  std::string below;  // the folders below the target folder, each after a "/"
  while (deepFolder - disk.size() - below.size() > 256) below += "/" + std::string(200, 'd');
  below += "/" + std::string(deepFolder - disk.size() - below.size() - 1, 'e');
  const std::string deep = below.substr(1) + "/" + kDeepName;
  const std::string midFolder = below.substr(1, below.rfind('/') - 1);
  const std::string mid = midFolder + "/mid.txt";
  const size_t temporary = ftp::TemporaryName(kDeepName).size();
  ASSERT_EQ(kDeepPath, (disk + "/" + deep).size());
  ASSERT_GT((disk + below).size() + 1 + temporary, kLongestPath) << "the deepest file's temporary fits the disk";
  ASSERT_LE((disk + "/" + midFolder).size() + 1 + temporary, kLongestPath) << "mid.txt's temporary does not fit";

  const std::string source = dir / "src";
  ASSERT_LE((source + "/" + deep).size(), kLongestPath);
  const std::map<std::string, std::string> files = {
      {"top.txt", "at the top\n"}, {mid, "one folder above the deepest\n"}, {deep, "the deepest file\n"}};
  WriteFiles(source, files);

  const auto profile =
      MakeProfile(pebblefold, sftp,
                  "{\"name\":\"refused close\",\"from\":" + SideJson("pebblefold", source) + ",\"to\":" +
                      SideJson("sftp", folder, "\"known_hosts\":\"" + knownHosts + "\"", auth) +
                      ",\"strategy\":{\"burst\":false,\"thread\":2},\"time\":{\"type\":\"manual\"}}");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const RunResult result = Run(profile);
    ASSERT_EQ(0, result.run) << log.Text();
    EXPECT_EQ(1u, result.outcome.failed) << log.Text();
    EXPECT_EQ(run == 1 ? 2u : 0u, result.outcome.copied);
    const std::vector<RowRecorder::Row> seen = rows.Rows();
    ASSERT_EQ(1u, seen.size()) << log.Text();
    const std::string path = seen[0].path.toStdString();
    const std::string reason = seen[0].reason.toStdString();
    EXPECT_EQ(kDeepName, path.substr(path.size() - std::string(kDeepName).size())) << path;
    EXPECT_NE(std::string::npos, reason.find("the server did not keep the file at its close")) << reason;
    EXPECT_NE(std::string::npos, reason.find("(SFTP status ")) << "the server's status: " << reason;
    EXPECT_EQ(3u, log.Count("We'll retry")) << "every attempt tried: " << log.Text();

    // Only the two files beside it stand on the server, whole: neither it
    // nor a temporary of ours.
    std::map<std::string, std::string> held;
    for (const auto &[name, bytes] : Held(disk))
      if (name.back() != '/') held[name] = bytes;
    EXPECT_EQ((std::map<std::string, std::string>{{"top.txt", files.at("top.txt")}, {mid, files.at(mid)}}), held);
    FileDB db(profile->guid.c_str());
    QHash<QString, _SYNCED_FILE> recorded;
    ASSERT_TRUE(db.GetFiles(recorded));
    EXPECT_EQ(2, recorded.size()) << "only the stored files are recorded";
  }
}

const Case kCases[] = {
    {"AsShipped", Shared<RcloneListingsKeptSftpServer>},
    {"ListingEachRequest", Shared<RcloneSftpServer>},
};

INSTANTIATE_TEST_SUITE_P(Rclone, RefusedCloseSync, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
