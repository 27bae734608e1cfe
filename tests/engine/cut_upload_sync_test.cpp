// Uploads cut short by a killed program, end to end: a child process runs a
// whole sync (the benchmark driver: the program's loader, runner, engine and
// plug-ins, with one history kept between its runs) into an FTP, SFTP or
// WebDAV target and is killed once its upload of a new file shows on the
// server. Whatever becomes of the file's source then (kept, deleted, its
// folder removed), the cut upload's temporary, still young by the server's
// clock, stays; once it is stale, the first run removes it, although nothing
// in its folder (a sub-folder, or the sync root) is to be copied.
//
// proftpd and sshd write an upload into its name as it arrives, so a killed
// upload leaves its temporary on their disks. Apache (and nginx and
// lighttpd) write a PUT body into a file of their own and drop it when the
// client goes: the WebDAV rows use the in-process DAV server that writes
// bodies in place, as other servers do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "tests/engine/child_sync.h"
#include "tests/engine/driver_runs.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/leftover_runs.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// The new file, and how fast the killed run sends it: long enough to be
// cut in the middle, short enough for the next run.
constexpr uint64_t kNewFileSize = 8ull << 20;
constexpr const char *kSlowUpload = "1048576";  // bytes per second
// Cut once this much of it is on the server.
constexpr int64_t kCutAfter = 256 << 10;
// How far back a temporary is aged: well past the plug-ins' three minutes.
constexpr int64_t kAge = 600;

// The target's server as the test sees it behind the plug-in's back.
// Folders are paths below the sync's target root ("" the root, "/sub").
class TargetServer {
 public:
  virtual ~TargetServer() = default;
  const std::string &PluginId() const { return pluginId; }
  // The plug-in's library name, as the benchmark driver takes it.
  const std::string &Library() const { return library; }
  // The profile side; `slow`: with the killed run's upload speed limit.
  std::string Side(bool slow) const {
    std::string members = conf;
    if (slow) members += std::string(members.empty() ? "" : ",") + "\"speedlimit\":\"" + kSlowUpload + "\"";
    return SideJson(pluginId, target, members, auth);
  }
  // Our temporaries in the folder, by name, with the bytes each holds.
  virtual std::vector<std::pair<std::string, int64_t>> Temporaries(const std::string &folder) = 0;
  // Temporaries once the server has stopped writing them: a server may go
  // on writing what a killed client had sent for a while (longer on a busy
  // machine), so they are read until they hold still for two seconds, for
  // two minutes at most.
  std::vector<std::pair<std::string, int64_t>> SettledTemporaries(const std::string &folder) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
    std::vector<std::pair<std::string, int64_t>> seen = Temporaries(folder);
    Clock::time_point since = Clock::now();
    while (Clock::now() < end && Clock::now() - since < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto now = Temporaries(folder);
      if (now == seen) continue;
      seen = std::move(now);
      since = Clock::now();
    }
    return seen;
  }
  // Sets the temporary's time kAge seconds back by the server's clock.
  virtual void Age(const std::string &folder, const std::string &name) = 0;
  virtual std::string Bytes(const std::string &path) = 0;

 protected:
  std::string pluginId, library, target, auth;
  std::string conf;  // more members of the side's "conf"
};

// proftpd or sshd: a folder on the server's disk, written as the account.
class DiskServer final : public TargetServer {
 public:
  DiskServer(bool sftp, const TempDir &dir) {
    target = "/" + NewGuid().substr(1, 8);
    if (sftp) {
      SshdServer *server = SharedSshd();
      if (!server) return;
      pluginId = library = "sftp";
      disk_ = server->home() + target;
      auth = SftpAuth(server->Url() + server->home(), server->account().name,
                      server->account().password);
      conf = "\"known_hosts\":\"" + (dir / "known_hosts") + "\"";
      account_ = server->account();
    } else {
      ProftpdServer *server = SharedProftpd();
      if (!server) return;
      pluginId = "ftp;ftps;ad_ftp";
      library = "ftp";
      disk_ = server->home() + target;
      auth = FtpAuth(server->Url(), server->account().name, server->account().password);
      account_ = server->account();
    }
    std::filesystem::create_directory(disk_);
    GiveToAccount(disk_, account_);
  }
  bool Started() const { return !disk_.empty(); }

  std::vector<std::pair<std::string, int64_t>> Temporaries(const std::string &folder) override {
    std::vector<std::pair<std::string, int64_t>> found;
    for (const auto &entry : std::filesystem::directory_iterator(disk_ + folder)) {
      const std::string name = entry.path().filename().string();
      if (IsOurTemporary(name) && entry.is_regular_file())
        found.emplace_back(name, static_cast<int64_t>(entry.file_size()));
    }
    return found;
  }
  void Age(const std::string &folder, const std::string &name) override {
    const time_t when = time(nullptr) - kAge;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (disk_ + folder + "/" + name).c_str(), times, 0));
  }
  std::string Bytes(const std::string &path) override { return ReadFile(disk_ + path); }

 private:
  std::string disk_;
  TestAccount account_;
};

// The in-process DAV server, writing PUT bodies into their names.
class InPlaceDavServer final : public TargetServer {
 public:
  InPlaceDavServer() {
    FakeDavServer::Mode mode;
    mode.putInPlace = true;
    dav_.SetMode(mode);
    dav_.PutFolder(root_);
    pluginId = "dav";
    library = "webdav";
    target = root_;
    auth = DavAuth(dav_.Url(), "u", "p");
  }
  std::vector<std::pair<std::string, int64_t>> Temporaries(const std::string &folder) override {
    std::vector<std::pair<std::string, int64_t>> found;
    const std::string prefix = root_ + folder + "/";
    for (const std::string &path : dav_.Paths()) {
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string name = path.substr(prefix.size());
      if (name.find('/') == std::string::npos && IsOurTemporary(name) && !dav_.IsFolder(path))
        found.emplace_back(name, static_cast<int64_t>(dav_.Bytes(path).size()));
    }
    return found;
  }
  void Age(const std::string &folder, const std::string &name) override {
    const std::string path = root_ + folder + "/" + name;
    dav_.PutFile(path, dav_.Bytes(path), dav_.Now() - kAge);
  }
  std::string Bytes(const std::string &path) override { return dav_.Bytes(root_ + path); }

 private:
  const std::string root_ = "/box";  // the sync's target root
  FakeDavServer dav_;
};

struct Case {
  const char *name;
  enum Kind { kFtp, kSftp, kDav } kind;
  bool inRoot;  // the new file in the sync root, else in a sub-folder
  // What becomes of the new file's source after the cut.
  enum Source { kKept, kFileDeleted, kFolderRemoved } source;
};

class CutUploadSync : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case &c = GetParam();
    if (c.kind == Case::kDav) {
      server = std::make_unique<InPlaceDavServer>();
    } else {
      if (!RunningAsRoot()) GTEST_SKIP() << "proftpd and sshd are started as root only";
      auto disk = std::make_unique<DiskServer>(c.kind == Case::kSftp, dir);
      ASSERT_TRUE(disk->Started()) << "the server did not start";
      server = std::move(disk);
    }
    std::ofstream(dir / "side.json") << server->Side(false);
    std::ofstream(dir / "slow side.json") << server->Side(true);
  }

  // A run of the driver over the one history (its state folder), as the
  // program would make it: with the upload speed limit when `slow`.
  std::vector<std::string> Words(bool slow) {
    return {QF_BENCH_PATH, "--src", src, "--to", server->Library(), "--to-side",
            dir / (slow ? "slow side.json" : "side.json"), "--workers", slow ? "1" : "2",
            "--state", state, "--plugins", qgetenv("QF_BIN_DIR").toStdString()};
  }
  DriverRun Run() { return RunDriver(Words(false), dir / "run.out", state); }
  std::string DriverLogs() { return ::DriverLogs(state); }
  // The target folders the history remembers for leftovers.
  std::vector<std::string> Remembered() { return RememberedFolders(state); }

  TempDir dir;
  const std::string src = dir / "src";
  const std::string state = dir / "state";
  std::unique_ptr<TargetServer> server;
};

TEST_P(CutUploadSync, TheLeftoverOfAKilledUploadGoesOnceStaleWhateverBecameOfItsSource) {
  const Case &c = GetParam();
  const std::string folder = c.inRoot ? "" : "/sub";  // where the new file goes
  WriteFile(src + "/keep.txt", "kept", 1600000000);
  // The sub-folder's case has a root that holds a folder, so the root is
  // listed on every run: the sub-folder is the one nothing brings back.
  if (!c.inRoot) WriteFile(src + "/sub/keep.txt", "kept below", 1600000100);
  DriverRun first = Run();
  ASSERT_TRUE(first.Ok()) << first.output;

  // A new file, and a run of the program that is killed in its upload.
  WriteGenerated(src + folder + "/new.bin", kNewFileSize);
  {
    ChildSync child(Words(true), dir / "killed run.out");
    ASSERT_TRUE(child.Started());
    bool cut = false;
    for (int i = 0; i < 6000 && !cut && child.Running(); ++i) {
      for (const auto &[name, size] : server->Temporaries(folder)) cut = cut || size >= kCutAfter;
      if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!cut) FAIL() << "no upload showed on the server: " << ReadFile(dir / "killed run.out") << DriverLogs();
    ASSERT_TRUE(child.Kill()) << "the run ended before it was killed";
  }
  auto left = server->SettledTemporaries(folder);
  ASSERT_EQ(left.size(), 1u) << "the cut upload's temporary";
  EXPECT_LT(left[0].second, static_cast<int64_t>(kNewFileSize));
  const std::vector<std::string> marked{c.inRoot ? "/" : "/sub"};
  EXPECT_EQ(Remembered(), marked) << "the killed run's mark";

  // At once: the file is copied when its source is still there; the
  // temporary, just written, stays, and so does the mark.
  if (c.source == Case::kFileDeleted) std::filesystem::remove(src + folder + "/new.bin");
  if (c.source == Case::kFolderRemoved) std::filesystem::remove_all(src + folder);
  DriverRun again = Run();
  ASSERT_TRUE(again.Ok()) << again.output;
  if (c.source == Case::kKept) {
    EXPECT_EQ(again.Copied(), 1) << again.output;
    EXPECT_TRUE(server->Bytes(folder + "/new.bin") == ReadFile(src + folder + "/new.bin"));
  } else {
    EXPECT_EQ(again.Copied(), 0) << again.output;
  }
  ASSERT_EQ(server->Temporaries(folder), left) << "young by the server's clock: it stays";
  EXPECT_EQ(Remembered(), marked);

  // Minutes later by the server's clock, nothing changed: the run copies
  // nothing, the leftover goes, and so does the mark.
  server->Age(folder, left[0].first);
  DriverRun later = Run();
  ASSERT_TRUE(later.Ok()) << later.output;
  EXPECT_EQ(later.Copied(), 0) << later.output;
  EXPECT_TRUE(server->Temporaries(folder).empty()) << "the stale leftover stays on the server";
  EXPECT_TRUE(Remembered().empty());
  DriverRun last = Run();
  ASSERT_TRUE(last.Ok()) << last.output;
  EXPECT_EQ(last.Copied(), 0) << last.output;
}

const Case kCases[] = {
    {"FtpSubFolder", Case::kFtp, false, Case::kKept},
    {"FtpRoot", Case::kFtp, true, Case::kKept},
    {"FtpSubFolderFileDeleted", Case::kFtp, false, Case::kFileDeleted},
    {"FtpRootFileDeleted", Case::kFtp, true, Case::kFileDeleted},
    {"FtpSubFolderRemoved", Case::kFtp, false, Case::kFolderRemoved},
    {"SftpSubFolder", Case::kSftp, false, Case::kKept},
    {"SftpRoot", Case::kSftp, true, Case::kKept},
    {"SftpSubFolderFileDeleted", Case::kSftp, false, Case::kFileDeleted},
    {"SftpRootFileDeleted", Case::kSftp, true, Case::kFileDeleted},
    {"SftpSubFolderRemoved", Case::kSftp, false, Case::kFolderRemoved},
    {"DavSubFolder", Case::kDav, false, Case::kKept},
    {"DavRoot", Case::kDav, true, Case::kKept},
    {"DavSubFolderFileDeleted", Case::kDav, false, Case::kFileDeleted},
    {"DavSubFolderRemoved", Case::kDav, false, Case::kFolderRemoved},
};

INSTANTIATE_TEST_SUITE_P(Servers, CutUploadSync, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
