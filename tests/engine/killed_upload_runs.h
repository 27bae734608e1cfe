#pragma once
// Whole runs of the program over one history (the benchmark driver as a
// child process: the program's loader, runner, engine and plug-ins) from a
// local folder into a target server that the test sees behind the
// plug-in's back, one of which is killed in the middle of uploading a new
// file: what such a killed upload leaves on the server, and what the runs
// after it print, log and keep in the history.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

namespace killed_upload {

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
  // Whether an upload into the folder is far enough on its way to be cut:
  // kCutAfter bytes of it on the server.
  virtual bool UploadUnderWay(const std::string &folder) {
    for (const auto &[name, size] : Temporaries(folder))
      if (size >= kCutAfter) return true;
    return false;
  }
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
  // From now on the folder refuses to have anything written or removed in
  // it, as the server answers for a read-only folder (`refuse`), or lets
  // both be done again.
  virtual void RefuseChanges(const std::string &folder, bool refuse) = 0;
  // Requests the server answered since the last ForgetRequests (and the
  // start of the killed run): removals
  // of the item `name` in the folder, and files written into the folder;
  // -1 where the test cannot see them.
  virtual int RemovalsOf(const std::string &, const std::string &) { return -1; }
  virtual int WritesInto(const std::string &) { return -1; }
  virtual void ForgetRequests() {}

 protected:
  std::string pluginId, library, target, auth;
  std::string conf;  // more members of the side's "conf"
};

// A server whose target folder the test sees on its disk (`disk_`), behind
// the plug-in's back: temporaries, times and bytes read and set there.
class OnDiskTarget : public TargetServer {
 public:
  std::vector<std::pair<std::string, int64_t>> Temporaries(const std::string &folder) override {
    std::vector<std::pair<std::string, int64_t>> found;
    std::error_code none;
    for (const auto &entry : std::filesystem::directory_iterator(disk_ + folder, none)) {
      const std::string name = entry.path().filename().string();
      if (!IsOurTemporary(name) || !entry.is_regular_file(none)) continue;
      // One a run removes meanwhile is not there.
      std::error_code gone;
      const auto size = entry.file_size(gone);
      if (!gone) found.emplace_back(name, static_cast<int64_t>(size));
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  void Age(const std::string &folder, const std::string &name) override {
    const time_t when = time(nullptr) - kAge;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (disk_ + folder + "/" + name).c_str(), times, 0));
  }
  std::string Bytes(const std::string &path) override { return ReadFile(disk_ + path); }

 protected:
  std::string disk_;
};

// proftpd or sshd: a folder on the server's disk, written as the account.
class DiskServer final : public OnDiskTarget {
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

  // The folder read-only for the server's account, which is not root.
  void RefuseChanges(const std::string &folder, bool refuse) override {
    ASSERT_EQ(0, chmod((disk_ + folder).c_str(), refuse ? 0555 : 0755));
  }

 private:
  TestAccount account_;
};

// The in-process DAV server, writing PUT bodies into their names.
class InPlaceDavServer final : public TargetServer {
 public:
  InPlaceDavServer() {
    dav_.SetMode(Written());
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
  // Every DELETE of a temporary of ours answered 403, as nginx answers in
  // a folder its worker may not write.
  void RefuseChanges(const std::string &, bool refuse) override {
    FakeDavServer::Mode mode = Written();
    if (refuse) {
      FakeDavServer::Refusal forbidden;
      forbidden.method = "DELETE";
      forbidden.about = FakeDavServer::Refusal::kTemporary;
      forbidden.status = 403;
      forbidden.scope = FakeDavServer::Refusal::kSameMethod;
      mode.refusals.push_back(forbidden);
    }
    dav_.SetMode(mode);
  }
  int RemovalsOf(const std::string &folder, const std::string &name) override {
    return Requests("DELETE", root_ + folder + "/" + name);
  }
  int WritesInto(const std::string &folder) override { return Requests("PUT", root_ + folder + "/"); }
  void ForgetRequests() override { dav_.Http().ClearRequests(); }

 private:
  static FakeDavServer::Mode Written() {
    FakeDavServer::Mode mode;
    mode.putInPlace = true;
    return mode;
  }
  // Requests of `method` whose path holds `path`.
  int Requests(const std::string &method, const std::string &path) {
    int count = 0;
    for (const FakeRequest &request : dav_.Http().Requests())
      if (request.method == method && request.path.find(path) != std::string::npos) ++count;
    return count;
  }
  const std::string root_ = "/box";  // the sync's target root
  FakeDavServer dav_;
};

// The small files a first run copies into the target's root, by name, with
// their bytes (each of another size).
inline const std::map<std::string, std::string> &SmallFiles() {
  static const std::map<std::string, std::string> files = {
      {"f1.txt", "one"}, {"f2.txt", "two two"}, {"f3.txt", "three"}, {"f4.txt", "four"},
      {"f5.txt", "five five five"}};
  return files;
}

// One history (the driver's state folder) and a source folder, synced into
// the server's target root.
class DriverRuns {
 public:
  // The side documents, once the server is there.
  void WriteSides() {
    std::ofstream(dir / "side.json") << server->Side(false);
    std::ofstream(dir / "slow side.json") << server->Side(true);
  }
  // A run of the driver over the one history (its state folder), as the
  // program would make it: with the upload speed limit (and one worker)
  // when `slow`, else with `workers`.
  std::vector<std::string> Words(bool slow) {
    return {QF_BENCH_PATH, "--src", src, "--to", server->Library(), "--to-side",
            dir / (slow ? "slow side.json" : "side.json"), "--workers",
            slow ? "1" : std::to_string(workers), "--state", state, "--plugins",
            qgetenv("QF_BIN_DIR").toStdString()};
  }
  DriverRun RunDriver() { return ::RunDriver(Words(false), dir / "run.out", state); }
  // SmallFiles in the source's root, all of one time.
  void WriteSmallFiles() {
    for (const auto &[name, bytes] : SmallFiles()) WriteFile(src + "/" + name, bytes, 1600000000);
  }
  std::string DriverLogs() { return ::DriverLogs(state); }
  // A run with the upload speed limit, killed once its upload into
  // `folder` is under way on the server.
  void KillInUpload(const std::string &folder) {
    server->ForgetRequests();
    ChildSync child(Words(true), dir / "killed run.out");
    ASSERT_TRUE(child.Started());
    bool cut = false;
    for (int i = 0; i < 6000 && !cut && child.Running(); ++i) {
      cut = server->UploadUnderWay(folder);
      if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!cut) FAIL() << "no upload showed on the server: " << ReadFile(dir / "killed run.out") << DriverLogs();
    ASSERT_TRUE(child.Kill()) << "the run ended before it was killed";
  }

  // A run that left the temporary `name` in `folder` for a later run: that
  // is its one problem, a row naming it that holds `why`, and nothing failed.
  static void ExpectLeft(const DriverRun &run, const std::string &folder, const std::string &name,
                         const std::string &why) {
    EXPECT_EQ(run.Figure("failed"), 0) << run.output;
    EXPECT_EQ(run.Figure("problems"), 1) << run.output;
    const std::vector<std::string> rows = run.LinesHolding(name);
    ASSERT_EQ(rows.size(), 1u) << run.output;
    const std::string said = " : A temporary file of ours is left for a later run : ";
    EXPECT_EQ(rows[0].rfind(folder + "/" + name + said, 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find(why), std::string::npos) << rows[0];
  }

  // The target folders the history remembers for leftovers.
  std::vector<std::string> Remembered() { return RememberedFolders(state); }
  // The notes it keeps with them.
  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    for (const auto &[folder, note] : LeftoverNotes(state)) notes.push_back(note);
    return notes;
  }

  TempDir dir;
  const std::string src = dir / "src";
  const std::string state = dir / "state";
  std::unique_ptr<TargetServer> server;
  int workers = 2;  // of the runs not killed
};

}  // namespace killed_upload
