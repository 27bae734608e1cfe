// End to end through the real loader, engine and plug-ins: files that grow
// or shrink between the listing that queued them and their copy, on a local
// folder, proftpd (FTP), sshd (SFTP) and Apache (WebDAV). Every upload of
// the first pass fails (the memstore target), the files change on the
// source's disk, and Retry copies them with the records the listing gave:
// each comes down whole at the length it has now, never cut at the listed
// one. Later runs copy them whole again once (their listing changed since)
// and then nothing.
#include <gtest/gtest.h>

#include <QMessageBox>

#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "common/json_object.h"
#include "core/plugins/protocol.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/memstore/memstore_control.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// A source folder on a storage: where it is on the disk, and its profile side.
struct SourceFolder {
  std::string disk;
  Protocol *protocol = nullptr;
  std::string side;
};

class ChangedFileSync : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd, sshd and Apache are started as root only";
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    target = std::make_unique<Protocol>(QF_MEMSTORE_ALIAS_PATH, nullptr, &log);
    ASSERT_TRUE(target->IsValid());
    to.Reset();
    to.AddFolder("/dst");
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
  }

  // The source folder of the test's storage, made empty and the account's.
  SourceFolder Source() {
    const std::string kind = GetParam();
    const std::string folder = "/" + NewGuid().substr(1, 8);
    SourceFolder s;
    if (kind == std::string("local")) {
      s.disk = dir / "src";
      MakeFolder(s.disk);
      s.protocol = registry.Find("pebblefold");
      s.side = SideJson("pebblefold", s.disk);
    } else if (kind == std::string("ftp")) {
      ProftpdServer *server = SharedProftpd();
      if (!server) return s;
      s.disk = server->home() + folder;
      MakeFolder(s.disk);
      GiveToAccount(s.disk, server->account());
      s.protocol = registry.Find("ftp;ftps;ad_ftp");
      s.side = SideJson("ftp;ftps;ad_ftp", folder, "",
                        FtpAuth(server->Url(), server->account().name, server->account().password));
    } else if (kind == std::string("sftp")) {
      SshdServer *sshd = SharedSshd();
      if (!sshd) return s;
      s.disk = sshd->home() + folder;
      MakeFolder(s.disk);
      GiveToAccount(s.disk, sshd->account());
      s.protocol = registry.Find("sftp");
      s.side = SideJson("sftp", folder, "\"known_hosts\":\"" + (dir / "known_hosts") + "\"",
                        SftpAuth(sshd->Url() + sshd->home(), sshd->account().name, sshd->account().password));
    } else {
      std::string why;
      ApacheDavServer *server = SharedApacheDav(&why);
      if (!server) return s;
      s.disk = server->Folder() + folder;
      MakeFolder(s.disk);
      s.protocol = registry.Find("dav");
      JsonObject side(SideJson("dav", folder).c_str());
      side.Set("auth", DavAuth(server->Url(ApacheDavServer::kDigest), server->User(), server->Password()));
      s.side = side.ToString();
    }
    return s;
  }

  std::shared_ptr<_SYNCOBJ> Profile(const SourceFolder &source) {
    return MakeProfile(source.protocol, target.get(),
                       "{\"name\":\"changed\",\"from\":" + source.side + ",\"to\":" +
                           SideJson("fennick_cloud_storage", "/dst", "\"store\":\"" + to.store() + "\"") +
                           ",\"strategy\":{\"burst\":false,\"thread\":1},\"time\":{\"type\":\"manual\"}}");
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  std::unique_ptr<Protocol> target;
  memstore::Control to{"changed-files"};
  SyncServices services;
  TempDir dir;
  TestWindow window;
};

TEST_P(ChangedFileSync, AFileChangedSinceItsListingComesDownWholeAtItsNewLength) {
  const SourceFolder source = Source();
  ASSERT_TRUE(source.protocol) << "the storage or its plug-in is missing";
  WriteFile(source.disk + "/grows.txt", "0123456789", 1600000000);
  WriteFile(source.disk + "/shrinks.txt", "abcdefghij", 1600000000);
  to.FailUploads(8);  // both files fail all four attempts of the first pass
  window.failAnswers = {QMessageBox::Retry};
  window.beforeFailAnswer = [&] {
    std::ofstream(source.disk + "/grows.txt", std::ios::app) << "KLMNO";
    ASSERT_EQ(0, truncate((source.disk + "/shrinks.txt").c_str(), 6));
  };
  const auto profile = Profile(source);
  RowRecorder rows;
  RunResult first = RunEngine(profile, window, services, &rows);
  ASSERT_EQ(first.run, 0);
  EXPECT_EQ(window.failAsks, std::vector<int>{2});
  EXPECT_EQ(first.outcome.failed, 0u) << log.Text();
  EXPECT_EQ(std::vector<std::string>(), rows.Reasons());
  EXPECT_EQ(to.Contents("/dst/grows.txt"), "0123456789KLMNO");
  EXPECT_EQ(to.Contents("/dst/shrinks.txt"), "abcdef");

  for (int run = 2; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunResult later = RunEngine(profile, window, services);
    ASSERT_EQ(later.run, 0);
    EXPECT_EQ(later.outcome.failed, 0u) << log.Text();
    if (run == 3) EXPECT_EQ(later.outcome.files, 0u);
    EXPECT_EQ(to.Contents("/dst/grows.txt"), "0123456789KLMNO");
    EXPECT_EQ(to.Contents("/dst/shrinks.txt"), "abcdef");
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangedFileSync, ::testing::Values("local", "ftp", "sftp", "dav"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param);
                         });

}  // namespace
