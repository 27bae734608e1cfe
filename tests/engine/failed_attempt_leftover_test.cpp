// An upload attempt cut short whose temporary the server then will not let
// go (a file kept locked after an abort, a delete answered 550 or 423),
// followed by a retry that stores the file: end to end through the real
// loader, engine and the ftp and webdav plug-ins, against the in-process
// fake servers, with one history kept between the runs. The target folder
// stays remembered, so that the runs after it list the folder although
// nothing there changes: the young temporary stays, and the first run after
// it is stale removes it and forgets the folder.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

constexpr uint64_t kFileSize = 1 << 20;
constexpr int64_t kCutAfter = 256 << 10;
constexpr int64_t kAge = 600;  // well past the plug-ins' three minutes

bool IsOurTemporary(const std::string &path) {
  const size_t slash = path.rfind('/');
  uint32_t hash = 0;
  bool hasHash = false;
  return ftp::IsTemporaryName(slash == std::string::npos ? path : path.substr(slash + 1), &hash,
                              &hasHash) &&
         hasHash;
}

// The target's server as the test drives it: the folder the sync writes
// into is "<root>/sub".
class Target {
 public:
  virtual ~Target() = default;
  virtual Protocol *Plugin(ProtocolRegistry &registry) const = 0;
  virtual std::string Side() const = 0;
  // The next upload of the file is cut once part of it is on the server,
  // and the server will not remove the temporary it left in this run.
  virtual void CutAndKeep() = 0;
  // Back to a server that behaves.
  virtual void Behave() = 0;
  // Paths of our temporaries in the folder.
  virtual std::vector<std::string> Temporaries() = 0;
  virtual void Age(const std::string &path) = 0;
  virtual std::string Bytes() = 0;
};

class FtpTarget final : public Target {
 public:
  FtpTarget() { server_.PutFolder("/dest"); }
  Protocol *Plugin(ProtocolRegistry &registry) const override {
    return registry.Find("ftp;ftps;ad_ftp");
  }
  std::string Side() const override {
    return SideJson("ftp;ftps;ad_ftp", "/dest", "", FtpAuth(server_.Url(), "tester", "secret"));
  }
  void CutAndKeep() override {
    server_.DropTransferAfter(kCutAfter);
    FakeFtpServer::Fault locked;
    locked.matches = [](const std::string &line) {
      return line.rfind("DELE ", 0) == 0 && IsOurTemporary(line.substr(5));
    };
    locked.reply = "550 Could not delete: the file is in use";
    server_.AddFault(locked);
  }
  void Behave() override { server_.ClearFaults(); }
  std::vector<std::string> Temporaries() override {
    std::vector<std::string> found;
    for (const std::string &name : server_.Names("/dest/sub"))
      if (IsOurTemporary(name)) found.push_back("/dest/sub/" + name);
    return found;
  }
  void Age(const std::string &path) override {
    server_.PutFile(path, server_.FileBytes(path), static_cast<int64_t>(time(nullptr)) - kAge);
  }
  std::string Bytes() override { return server_.FileBytes("/dest/sub/f.bin"); }

 private:
  FakeFtpServer server_;
};

class DavTarget final : public Target {
 public:
  DavTarget() {
    Behave();
    dav_.PutFolder("/box");
  }
  Protocol *Plugin(ProtocolRegistry &registry) const override { return registry.Find("dav"); }
  std::string Side() const override { return SideJson("dav", "/box", "", DavAuth(dav_.Url(), "u", "p")); }
  void CutAndKeep() override {
    FakeDavServer::Mode mode = Written();
    // The body arrives whole, the answer never does; every DELETE of that
    // temporary is then answered 423.
    FakeDavServer::Refusal cut;
    cut.method = "PUT";
    cut.about = FakeDavServer::Refusal::kTemporary;
    cut.dropAfter = true;
    mode.refusals.push_back(cut);
    FakeDavServer::Refusal locked;
    locked.method = "DELETE";
    locked.about = FakeDavServer::Refusal::kTemporary;
    locked.status = 423;
    locked.scope = FakeDavServer::Refusal::kSameMethod;
    mode.refusals.push_back(locked);
    dav_.SetMode(mode);
  }
  void Behave() override { dav_.SetMode(Written()); }
  std::vector<std::string> Temporaries() override {
    std::vector<std::string> found;
    for (const std::string &path : dav_.Paths())
      if (path.rfind("/box/sub/", 0) == 0 && IsOurTemporary(path)) found.push_back(path);
    return found;
  }
  void Age(const std::string &path) override {
    dav_.PutFile(path, dav_.Bytes(path), dav_.Now() - kAge);
  }
  std::string Bytes() override { return dav_.Bytes("/box/sub/f.bin"); }

 private:
  static FakeDavServer::Mode Written() {
    FakeDavServer::Mode mode;
    mode.putInPlace = true;  // a cut body stays where it was written
    return mode;
  }
  FakeDavServer dav_;
};

struct TargetCase {
  const char *name;
  std::function<std::unique_ptr<Target>()> make;
};
void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.name; }

class FailedAttemptLeftover : public ::testing::TestWithParam<TargetCase> {
 protected:
  void SetUp() override {
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    ASSERT_NE(pebblefold, nullptr) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    src = dir / "src";
    MakeFolder(src);
    WriteFile(src + "/sub/f.bin", PatternBytes(kFileSize, 3), 1600000000);
  }

  std::vector<std::string> Remembered(const _SYNCOBJ &profile) {
    FileDB db(profile.guid.c_str());
    std::vector<std::string> folders;
    EXPECT_TRUE(db.GetLeftoverFolders(folders));
    return folders;
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  SyncServices services;
  TempDir dir;
  std::string src;
  TestWindow window;
};

TEST_P(FailedAttemptLeftover, KeepsItsFolderRememberedUntilAStaleRunRemovesIt) {
  std::unique_ptr<Target> server = GetParam().make();
  Protocol *plugin = server->Plugin(registry);
  ASSERT_NE(plugin, nullptr);
  const auto profile = MakeProfile(pebblefold, plugin,
                                   "{\"name\":\"locked temporary\",\"from\":" +
                                       SideJson("pebblefold", src) + ",\"to\":" + server->Side() +
                                       ",\"strategy\":{\"burst\":false,\"thread\":1}}");
  server->CutAndKeep();
  const RunResult cut = RunEngine(profile, window, services);
  ASSERT_EQ(cut.run, 0);
  EXPECT_TRUE(cut.outcome.Success()) << "failed " << cut.outcome.failed << ", problems "
                                     << cut.outcome.problems;
  EXPECT_EQ(cut.outcome.files, 1u);
  EXPECT_TRUE(server->Bytes() == PatternBytes(kFileSize, 3)) << "the retry stored the file";
  const std::vector<std::string> left = server->Temporaries();
  ASSERT_EQ(left.size(), 1u) << "the first attempt's temporary, which the server kept";
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"})
      << "its folder's uploads all ended stored, yet a temporary of theirs stays";

  // Nothing changes from here on. The temporary is young: it stays, and so
  // does the mark.
  server->Behave();
  const RunResult young = RunEngine(profile, window, services);
  ASSERT_EQ(young.run, 0);
  EXPECT_TRUE(young.outcome.Success());
  EXPECT_EQ(young.outcome.files, 0u);
  EXPECT_EQ(server->Temporaries(), left);
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"});

  // Stale: the first run removes it and forgets the folder.
  server->Age(left[0]);
  const RunResult stale = RunEngine(profile, window, services);
  ASSERT_EQ(stale.run, 0);
  EXPECT_TRUE(stale.outcome.Success());
  EXPECT_EQ(stale.outcome.files, 0u);
  EXPECT_TRUE(server->Temporaries().empty());
  EXPECT_TRUE(Remembered(*profile).empty());
  EXPECT_TRUE(server->Bytes() == PatternBytes(kFileSize, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FailedAttemptLeftover,
    ::testing::Values(TargetCase{"Ftp", [] { return std::unique_ptr<Target>(new FtpTarget()); }},
                      TargetCase{"WebDav", [] { return std::unique_ptr<Target>(new DavTarget()); }}),
    [](const ::testing::TestParamInfo<TargetCase> &info) { return std::string(info.param.name); });

}  // namespace
