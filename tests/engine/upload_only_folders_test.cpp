// Folders that take uploads but refuse to remove files, and some to rename
// or overwrite them too, as people lock them down: whole runs of the
// program (the benchmark driver as a child: loader, runner, engine and the
// ftp or sftp plug-in, one history kept between its runs) from a local
// folder into such a folder on the kit's real servers. The first run
// copies five small files; a run uploading a new 8 MiB file is killed once
// part of it is on the server; one small file changes; then four runs
// with the stale limit taken as passed at once.
//
// After every run from the killed one on, the files of ours on the server
// (temporaries, the clock's file, old files kept aside) never grow in
// number, as no upload of those runs is cut; each of them is a row of the
// run, which quotes the server's answer to that very file's removal (where
// the server names the file in it, that file's name); a file written
// straight to its name (the folder refuses renames) and cut off is a row
// saying the copy is incomplete and how much of it is there, every run
// until it is replaced whole; and the user's files arrive whole wherever
// the server lets them in.
//
// The set-ups: proftpd with <Limit DELE RMD XRMD> DenyAll, and with RNFR
// and RNTO denied too (an "incoming" folder); vsftpd with
// "cmds_denied=DELE,RMD", and its anonymous upload folder (no overwrite,
// removal or rename); pure-ftpd keeping every file ("-K"); OpenSSH's
// internal-sftp with "-P remove,rmdir", and with renames refused too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/ftp/temporary_names.h"
#include "tests/engine/killed_upload_runs.h"
#include "tests/engine/stale_at_once.h"
#include "tests/kit/read_file.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using namespace killed_upload;

constexpr const char kBig[] = "big.bin";  // the new file of the killed run

enum class Setup {
  kProftpdNoRemoval,
  kProftpdIncoming,
  kVsftpdNoRemoval,
  kVsftpdAnonymous,
  kPureFtpdKeepAll,
  kSftpNoRemoval,
  kSftpIncoming,
};

struct Case {
  const char *name;
  Setup setup;
  const char *refusal;  // what the server's answer to a refused removal holds
  bool namesFile;       // whether that answer names the file
  bool renames;         // whether the folder lets files be renamed
  bool overwrites;      // whether it lets a file be written over
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The one server of each kind in this program, started on first use; null
// with a failure recorded when it does not start.
template <typename Server>
Server *Started(std::unique_ptr<Server> *server, bool *tried) {
  if (!*tried) {
    *tried = true;
    *server = std::make_unique<Server>();
    std::string error;
    if (!(*server)->Start(&error)) {
      ADD_FAILURE() << "the server did not start: " << error;
      server->reset();
    }
  }
  return server->get();
}

class NoRemovalVsftpd : public VsftpdServer {
 public:
  NoRemovalVsftpd() : VsftpdServer(Lockdown::kNoRemoval) {}
};
class AnonymousVsftpd : public VsftpdServer {
 public:
  AnonymousVsftpd() : VsftpdServer(Lockdown::kAnonymousUpload) {}
};

ProftpdServer *Proftpd() {
  static std::unique_ptr<ProftpdServer> server;
  static bool tried = false;
  return Started(&server, &tried);
}
VsftpdServer *Vsftpd(bool anonymous) {
  static std::unique_ptr<NoRemovalVsftpd> noRemoval;
  static std::unique_ptr<AnonymousVsftpd> upload;
  static bool triedNoRemoval = false, triedUpload = false;
  if (anonymous) return Started(&upload, &triedUpload);
  return Started(&noRemoval, &triedNoRemoval);
}
PureFtpdServer *PureFtpd() {
  static std::unique_ptr<KeepAllPureFtpdServer> server;
  static bool tried = false;
  return Started(&server, &tried);
}
SshdServer *Sshd() {
  static std::unique_ptr<SshdServer> server;
  static bool tried = false;
  return Started(&server, &tried);
}

// Whether `name` is of a form of our own files: an upload temporary (the
// clock's file too), an old file kept aside, a name probe folder.
bool IsOurs(const std::string &name) {
  uint64_t hash = 0;
  return IsOurTemporary(name) || ftp::IsAsideName(name, &hash) || ftp::IsNameProbeForm(name);
}

// The case's folder on its server, the sync's target root, seen on disk.
class LockedFolder final : public TargetServer {
 public:
  LockedFolder(const Case &c, const TempDir &dir) : renames_(c.renames) {
    const std::string guid = NewGuid().substr(1, 8);
    TestAccount account;
    std::string home;
    switch (c.setup) {
      case Setup::kProftpdNoRemoval:
      case Setup::kProftpdIncoming: {
        ProftpdServer *server = Proftpd();
        if (!server) return;
        target = (c.setup == Setup::kProftpdIncoming ? server->incomingFolder()
                                                     : server->noRemoveFolder()) +
                 "/" + guid;
        auth = FtpAuth(server->Url(), server->account().name, server->account().password);
        account = server->account();
        home = server->home();
        break;
      }
      case Setup::kVsftpdNoRemoval:
      case Setup::kVsftpdAnonymous: {
        const bool anonymous = c.setup == Setup::kVsftpdAnonymous;
        VsftpdServer *server = Vsftpd(anonymous);
        if (!server) return;
        target = "/" + guid;
        auth = anonymous ? FtpAnonymousAuth(server->Url())
                         : FtpAuth(server->Url(), server->account().name, server->account().password);
        account = server->account();
        home = server->home();
        break;
      }
      case Setup::kPureFtpdKeepAll: {
        PureFtpdServer *server = PureFtpd();
        if (!server) return;
        target = "/" + guid;
        auth = FtpAuth(server->Url(), server->account().name, server->account().password);
        account = server->account();
        home = server->home();
        break;
      }
      case Setup::kSftpNoRemoval:
      case Setup::kSftpIncoming: {
        SshdServer *server = Sshd();
        if (!server) return;
        const int port =
            c.setup == Setup::kSftpIncoming ? server->incomingPort() : server->noRemovePort();
        target = "/" + guid;
        auth = SftpAuth("sftp://127.0.0.1:" + std::to_string(port) + server->home(),
                        server->account().name, server->account().password);
        conf = "\"known_hosts\":\"" + (dir / "known_hosts") + "\"";
        account = server->account();
        home = server->home();
        break;
      }
    }
    const bool sftp = c.setup == Setup::kSftpNoRemoval || c.setup == Setup::kSftpIncoming;
    pluginId = sftp ? "sftp" : "ftp;ftps;ad_ftp";
    library = sftp ? "sftp" : "ftp";
    disk_ = home + target;
    account_ = account;
    std::filesystem::create_directories(disk_);
    GiveToAccount(disk_, account);
  }
  bool Started() const { return !disk_.empty(); }
  // Writes the file `name` into the folder as the account would.
  void Put(const std::string &name, const std::string &bytes) {
    WriteFile(disk_ + "/" + name, bytes);
    GiveToAccount(disk_ + "/" + name, account_);
  }

  // Our files in the folder, by name, with the bytes each holds.
  std::map<std::string, int64_t> Ours() {
    std::map<std::string, int64_t> found;
    std::error_code none;
    for (const auto &entry : std::filesystem::directory_iterator(disk_, none)) {
      const std::string name = entry.path().filename().string();
      if (IsOurs(name))
        found[name] = entry.is_regular_file() ? static_cast<int64_t>(entry.file_size()) : -1;
    }
    return found;
  }
  // The bytes of the file `name` in the folder (-1 when there is none).
  int64_t SizeOf(const std::string &name) {
    std::error_code none;
    const auto size = std::filesystem::file_size(disk_ + "/" + name, none);
    return none ? -1 : static_cast<int64_t>(size);
  }
  // Ours, once the server has stopped writing what the killed run sent.
  std::map<std::string, int64_t> SettledOurs() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
    auto seen = std::make_pair(Ours(), SizeOf(kBig));
    Clock::time_point since = Clock::now();
    while (Clock::now() < end && Clock::now() - since < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto now = std::make_pair(Ours(), SizeOf(kBig));
      if (now == seen) continue;
      seen = std::move(now);
      since = Clock::now();
    }
    return seen.first;
  }

  std::vector<std::pair<std::string, int64_t>> Temporaries(const std::string &) override {
    std::vector<std::pair<std::string, int64_t>> found;
    for (const auto &[name, size] : Ours())
      if (IsOurTemporary(name)) found.emplace_back(name, size);
    return found;
  }
  // A temporary, or the new file written straight to its name, far enough;
  // where the folder refuses renames only the latter (the upload ends up
  // there, whatever the run knew of the folder when it began).
  bool UploadUnderWay(const std::string &folder) override {
    if (SizeOf(kBig) >= kCutAfter) return true;
    return renames_ && TargetServer::UploadUnderWay(folder);
  }
  void Age(const std::string &, const std::string &name) override {
    const time_t when = time(nullptr) - kAge;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (disk_ + "/" + name).c_str(), times, 0));
  }
  std::string Bytes(const std::string &path) override { return ReadFile(disk_ + path); }
  void RefuseChanges(const std::string &, bool) override {}

 private:
  bool renames_;
  std::string disk_;
  TestAccount account_;
};

// Each file of ours in the folder after `run` (`ours`) is a row of it that
// quotes the server's answer to its own removal.
void ExpectEachSaid(const Case &c, const DriverRun &run, const std::map<std::string, int64_t> &ours) {
  for (const auto &[name, size] : ours) {
    const std::vector<std::string> rows = run.LinesHolding("/" + name + " : ");
    EXPECT_EQ(rows.size(), 1u) << name << " is no row of the run: " << run.printed << run.log;
    if (rows.size() != 1) continue;
    const std::string &row = rows[0];
    const size_t said = row.find("could not be removed : ");
    EXPECT_NE(said, std::string::npos) << row;
    if (said == std::string::npos) continue;
    const std::string reason = row.substr(said);
    EXPECT_NE(reason.find(c.refusal), std::string::npos) << row;
    // The answer to its own removal, not to another file's.
    if (c.namesFile) EXPECT_NE(reason.find(name), std::string::npos) << row;
    for (const auto &[other, bytes] : ours)
      if (other != name) EXPECT_EQ(reason.find(other), std::string::npos) << row;
  }
}

class UploadOnlyFolder : public ::testing::TestWithParam<Case>, protected DriverRuns {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the servers are started as root only";
    auto folder = std::make_unique<LockedFolder>(GetParam(), dir);
    ASSERT_TRUE(folder->Started()) << "the server did not start";
    locked = folder.get();
    server = std::move(folder);
    WriteSides();
  }

  LockedFolder *locked = nullptr;
};

TEST_P(UploadOnlyFolder, OurFilesNeverGrowInNumberAndEachIsSaidWithItsOwnRemovalsAnswer) {
  const Case &c = GetParam();
  const std::map<std::string, std::string> &small = SmallFiles();
  WriteSmallFiles();
  const DriverRun first = RunDriver();
  ASSERT_GE(first.Copied(), 0) << first.output;
  for (const auto &[name, bytes] : small) EXPECT_EQ(server->Bytes("/" + name), bytes) << name;

  WriteGenerated(src + "/" + kBig, kNewFileSize);
  KillInUpload("");
  if (HasFatalFailure()) return;
  std::map<std::string, int64_t> before = locked->SettledOurs();

  const std::string bigBytes = ReadFile(src + "/" + kBig);

  // One small file changes: it replaces the old one where the folder lets
  // it be written over.
  const std::string changed = "one, changed and longer";
  WriteFile(src + "/f1.txt", changed, 1600000500);
  StaleAtOnce stale;
  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const DriverRun after = RunDriver();
    ASSERT_GE(after.Copied(), 0) << after.output;
    const std::map<std::string, int64_t> ours = locked->Ours();
    EXPECT_LE(ours.size(), before.size())
        << "files of ours grew in number with no upload cut: " << after.printed << after.log;
    ExpectEachSaid(c, after, ours);
    before = ours;

    for (const auto &[name, bytes] : small)
      if (name != "f1.txt") EXPECT_EQ(server->Bytes("/" + name), bytes) << name;
    if (c.overwrites) {
      EXPECT_EQ(server->Bytes("/f1.txt"), changed);
      EXPECT_TRUE(server->Bytes(std::string("/") + kBig) == bigBytes) << "the new file is not whole";
      continue;
    }
    // Written over nowhere: the old f1.txt stays, and says why, as does the
    // cut copy of the new file, which says how much of it is there.
    EXPECT_EQ(server->Bytes("/f1.txt"), small.at("f1.txt"));
    EXPECT_EQ(after.LinesHolding("/f1.txt : Upload failed : ").size(), 1u) << after.printed;
    const int64_t there = locked->SizeOf(kBig);
    ASSERT_GE(there, 0);
    ASSERT_LT(there, static_cast<int64_t>(kNewFileSize));
    const std::vector<std::string> big = after.LinesHolding(std::string("/") + kBig + " : ");
    EXPECT_EQ(big.size(), 1u) << after.printed;
    for (const std::string &row : big)
      EXPECT_NE(row.find("incomplete (" + std::to_string(there) + " of " +
                         std::to_string(kNewFileSize) + " bytes are there)"),
                std::string::npos)
          << row;
  }
  if (c.overwrites) return;
  // The new file's source goes: no upload of it tells any more, the
  // folder's listing does.
  std::filesystem::remove(src + "/" + kBig);
  const DriverRun gone = RunDriver();
  EXPECT_EQ(gone.LinesHolding(std::string("/") + kBig + " : "),
            std::vector<std::string>{std::string("/") + kBig +
                                     " : The copy on the server is incomplete : " +
                                     std::to_string(locked->SizeOf(kBig)) + " of " +
                                     std::to_string(kNewFileSize) + " bytes are there"})
      << gone.printed;
  EXPECT_EQ(locked->Ours(), before);
  ExpectEachSaid(c, gone, before);
}

const Case kCases[] = {
    {"ProftpdNoRemoval", Setup::kProftpdNoRemoval, "Operation not permitted", true, true, true},
    {"ProftpdIncoming", Setup::kProftpdIncoming, "Operation not permitted", true, false, true},
    {"VsftpdNoRemoval", Setup::kVsftpdNoRemoval, "Permission denied", false, true, true},
    {"VsftpdAnonymous", Setup::kVsftpdAnonymous, "Permission denied", false, false, false},
    {"PureFtpdKeepAll", Setup::kPureFtpdKeepAll, "550", false, true, true},
    {"SftpNoRemoval", Setup::kSftpNoRemoval, "denied", false, true, true},
    {"SftpIncoming", Setup::kSftpIncoming, "denied", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Servers, UploadOnlyFolder, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Downloads from such a folder (proftpd, DELE refused), which holds a stale
// temporary of ours: the first run reads the server's clock to judge it,
// and the clock's file stays as the temporary does; the runs after it
// write that file over in place, never another beside it. Each run says
// both in rows, with the answers to their own removals.
TEST(ProftpdDownload, FromAFolderRefusingRemovalsLeavesNoMoreFilesOfOursRunAfterRun) {
  if (!RunningAsRoot()) GTEST_SKIP() << "the servers are started as root only";
  TempDir dir;
  LockedFolder folder(kCases[0], dir);
  ASSERT_TRUE(folder.Started()) << "the server did not start";
  folder.Put("f.txt", "the file");
  const std::string leftover = ftp::TemporaryName("f.txt");
  folder.Put(leftover, "part of an upload");
  folder.Age("", leftover);
  std::ofstream(dir / "side.json") << folder.Side(false);
  MakeFolder(dir / "local");
  const std::vector<std::string> words = {
      QF_BENCH_PATH, "--from", folder.Library(), "--from-side", dir / "side.json",
      "--dst", dir / "local", "--workers", "2", "--state", dir / "state",
      "--plugins", qgetenv("QF_BIN_DIR").toStdString()};
  StaleAtOnce stale;
  size_t first = 0;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const DriverRun done = RunDriver(words, dir / "run.out", dir / "state");
    EXPECT_EQ(ReadFile(dir / "local/f.txt"), "the file") << done.output;
    const std::map<std::string, int64_t> ours = folder.Ours();
    EXPECT_EQ(ours.count(leftover), 1u) << "it cannot be removed";
    ExpectEachSaid(kCases[0], done, ours);
    if (run == 1) {
      first = ours.size();
      EXPECT_LE(first, 2u) << "the temporary and the clock's file at most";
      continue;
    }
    EXPECT_EQ(ours.size(), first) << done.printed << done.log;
  }
}

}  // namespace
