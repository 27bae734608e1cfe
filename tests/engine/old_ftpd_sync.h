#pragma once
// Whole runs through the real loader, engine and the ftp and local-folder
// plug-ins against one FTP server of the test kit (the test's parameter
// names it), each test in a folder of its own on the server.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

inline constexpr char kFtpIds[] = "ftp;ftps;ad_ftp";

class OldFtpdSync : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the FTP servers are started as root only";
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    ftp = registry.Find(kFtpIds);
    ASSERT_TRUE(pebblefold && ftp) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    server = SharedFtpServerNamed(GetParam());
    ASSERT_NE(server, nullptr);
    folder = "/" + NewGuid().substr(1, 8);
    disk = server->home() + folder;
    MakeFolder(disk);
    ASSERT_TRUE(GiveToAccount(disk, server->account()));
  }

  // Files (relative path -> bytes; "x/" a folder) put on the server's disk
  // below this test's folder, as another client would have stored them.
  void Put(const std::map<std::string, std::string> &items) {
    for (const auto &[path, bytes] : items) {
      if (path.back() == '/') MakeFolder(disk + "/" + path);
      else WriteFile(disk + "/" + path, bytes, 1600000000);
    }
    ASSERT_TRUE(GiveToAccount(disk, server->account()));
  }

  // A side at `root` below this test's folder: the folder id of the
  // profile, or (`inAddress`) the path of the server's address.
  std::string Side(const std::string &root, bool inAddress = false) {
    const std::string path = folder + root;
    return SideJson(kFtpIds, inAddress ? "/" : path, "",
                    FtpAuth(server->Url() + (inAddress ? path : ""), server->account().name,
                            server->account().password));
  }
  // The side of this test's folder with "Local charset" chosen.
  std::string LocalCharsetSide() {
    std::string fields;
    for (char c : OptionFields("Local charset", false)) {
      if (c == '"' || c == '\\') fields += '\\';
      fields += c;
    }
    return SideJson(kFtpIds, folder, "\"option_fields\":\"" + fields + "\"",
                    FtpAuth(server->Url(), server->account().name, server->account().password));
  }
  // A fresh profile (a history of its own).
  std::shared_ptr<_SYNCOBJ> Down(const std::string &root, const std::string &local,
                                 bool inAddress = false) {
    MakeFolder(local);
    return MakeProfile(ftp, pebblefold,
                       Settings(Side(root, inAddress), SideJson("pebblefold", local)));
  }
  std::shared_ptr<_SYNCOBJ> Up(const std::string &local, const std::string &root,
                               bool inAddress = false) {
    MakeFolder(local);
    return MakeProfile(pebblefold, ftp,
                       Settings(SideJson("pebblefold", local), Side(root, inAddress)));
  }
  static std::string Settings(const std::string &from, const std::string &to) {
    return "{\"name\":\"old ftpd\",\"from\":" + from + ",\"to\":" + to +
           ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":\"manual\"}}";
  }

  // A run that copies `files` with nothing failed and no problem, then one
  // that copies nothing.
  void ExpectCopiedOnce(const std::shared_ptr<_SYNCOBJ> &profile, size_t files) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "second run");
      RowRecorder rows;
      const RunResult result = RunEngine(profile, window, services, &rows);
      ASSERT_EQ(0, result.run);
      EXPECT_TRUE(result.outcome.Success()) << "failed " << result.outcome.failed;
      EXPECT_EQ(0u, result.outcome.problems);
      EXPECT_EQ(std::vector<std::string>(), rows.Reasons());
      EXPECT_EQ(run == 0 ? files : 0u, result.outcome.files);
    }
  }

  // A run that is no success with `copied` files copied, each of whose rows
  // says why in words: their reasons.
  std::vector<std::string> FailedRunReasons(const std::shared_ptr<_SYNCOBJ> &profile,
                                            size_t copied) {
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    EXPECT_EQ(0, result.run);
    EXPECT_FALSE(result.outcome.Success());
    EXPECT_EQ(copied, result.outcome.copied);
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
    return rows.Reasons();
  }

  // A run that is no success: `copied` files copied and one failed, whose
  // row, the only one, says why in words holding `why`.
  void ExpectOneFailedRow(const std::shared_ptr<_SYNCOBJ> &profile, size_t copied,
                          const std::string &why) {
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(0, result.run);
    EXPECT_FALSE(result.outcome.Success());
    EXPECT_EQ(copied, result.outcome.copied);
    EXPECT_EQ(1u, result.outcome.failed);
    const std::vector<std::string> reasons = rows.Reasons();
    ASSERT_EQ(1u, reasons.size()) << testing::PrintToString(reasons);
    EXPECT_NE(std::string::npos, reasons[0].find(why)) << reasons[0];
    EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *ftp = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
  FtpServerBase *server = nullptr;
  std::string folder, disk;
};

