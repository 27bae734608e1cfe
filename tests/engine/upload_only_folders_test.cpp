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
// the server names the file in it, that file's name), and no row says so
// of a file the run wrote over and put under a name after all; a file written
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
// More lock-downs, where a file is not written over in place, and a
// download from such a folder, follow below.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
  kPureFtpdAutoRename,
  kPureFtpdKeepAllAutoRename,
  kPureFtpdKeepAllNumbered,
  kProftpdNoOverwrite,
  kSftpAppendOnly,
  kPureFtpdBusyKeepAllAutoRename,
  kPureFtpdQuota,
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
// proftpd where nothing may be removed nor written over in the whole tree.
ProftpdServer *NoOverwriteProftpd() {
  static std::unique_ptr<NoOverwriteProftpdServer> server;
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
// pure-ftpd storing a file written onto an existing name under that name
// with ".1", ".2", ... added ("-r"), with renames refused ("-G"), every
// file kept ("-K"), or both.
template <const char *... kFlags>
class NumberingPureFtpd : public LockedDownPureFtpdServer {
 public:
  NumberingPureFtpd() : LockedDownPureFtpdServer({kFlags..., "-r"}) {}
};
constexpr char kNoRenames[] = "-G";
constexpr char kKeepAll[] = "-K";
constexpr char kMaxClients[] = "-c";
constexpr char kThree[] = "3";
PureFtpdServer *NumberingPureFtpdFor(Setup setup) {
  static std::unique_ptr<NumberingPureFtpd<kNoRenames>> noRenames;
  static std::unique_ptr<NumberingPureFtpd<kKeepAll, kNoRenames>> keepingNoRenames;
  static std::unique_ptr<NumberingPureFtpd<kKeepAll>> keeping;
  static std::unique_ptr<NumberingPureFtpd<kKeepAll, kNoRenames, kMaxClients, kThree>> busy;
  static bool triedNoRenames = false, triedKeepingNoRenames = false, triedKeeping = false,
              triedBusy = false;
  if (setup == Setup::kPureFtpdAutoRename) return Started(&noRenames, &triedNoRenames);
  if (setup == Setup::kPureFtpdKeepAllAutoRename)
    return Started(&keepingNoRenames, &triedKeepingNoRenames);
  if (setup == Setup::kPureFtpdBusyKeepAllAutoRename) return Started(&busy, &triedBusy);
  return Started(&keeping, &triedKeeping);
}
// pure-ftpd holding the account to five files and 1000 MB ("-n 5:1000").
class QuotaPureFtpd : public LockedDownPureFtpdServer {
 public:
  QuotaPureFtpd() : LockedDownPureFtpdServer({"-n", "5:1000"}) {}
};
PureFtpdServer *QuotaPureFtpdServer() {
  static std::unique_ptr<QuotaPureFtpd> server;
  static bool tried = false;
  return Started(&server, &tried);
}
SshdServer *Sshd() {
  static std::unique_ptr<SshdServer> server;
  static bool tried = false;
  return Started(&server, &tried);
}

// Sets or clears the file system's append-only flag of the folder `path`
// (chattr +a): true when done.
bool SetAppendOnly(const std::string &path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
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
  LockedFolder(const Case &c, const TempDir &dir)
      : renames_(c.renames), appendOnlyWanted_(c.setup == Setup::kSftpAppendOnly) {
    const std::string guid = NewGuid().substr(1, 8);
    TestAccount account;
    std::string home;
    switch (c.setup) {
      case Setup::kProftpdNoRemoval:
      case Setup::kProftpdIncoming:
      case Setup::kProftpdNoOverwrite: {
        // The last on a server of its own, its root the sync's target.
        ProftpdServer *server =
            c.setup == Setup::kProftpdNoOverwrite ? NoOverwriteProftpd() : Proftpd();
        if (!server) return;
        target = c.setup == Setup::kProftpdNoOverwrite ? std::string()
                 : (c.setup == Setup::kProftpdIncoming ? server->incomingFolder()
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
      case Setup::kPureFtpdKeepAll:
      case Setup::kPureFtpdAutoRename:
      case Setup::kPureFtpdKeepAllAutoRename:
      case Setup::kPureFtpdKeepAllNumbered:
      case Setup::kPureFtpdBusyKeepAllAutoRename:
      case Setup::kPureFtpdQuota: {
        PureFtpdServer *server = c.setup == Setup::kPureFtpdKeepAll ? PureFtpd()
                                 : c.setup == Setup::kPureFtpdQuota
                                     ? QuotaPureFtpdServer()
                                     : NumberingPureFtpdFor(c.setup);
        if (!server) return;
        target = "/" + guid;
        auth = FtpAuth(server->Url(), server->account().name, server->account().password);
        account = server->account();
        home = server->home();
        break;
      }
      case Setup::kSftpNoRemoval:
      case Setup::kSftpIncoming:
      case Setup::kSftpAppendOnly: {
        SshdServer *server = Sshd();
        if (!server) return;
        const int port = c.setup == Setup::kSftpIncoming    ? server->incomingPort()
                         : c.setup == Setup::kSftpNoRemoval ? server->noRemovePort()
                                                            : server->port();
        target = "/" + guid;
        auth = SftpAuth("sftp://127.0.0.1:" + std::to_string(port) + server->home(),
                        server->account().name, server->account().password);
        conf = "\"known_hosts\":\"" + (dir / "known_hosts") + "\"";
        account = server->account();
        home = server->home();
        break;
      }
    }
    const bool sftp = c.setup == Setup::kSftpNoRemoval || c.setup == Setup::kSftpIncoming ||
                      c.setup == Setup::kSftpAppendOnly;
    pluginId = sftp ? "sftp" : "ftp;ftps;ad_ftp";
    library = sftp ? "sftp" : "ftp";
    disk_ = home + target;
    account_ = account;
    std::filesystem::create_directories(disk_);
    GiveToAccount(disk_, account);
    // Entries may be added to the folder, never removed or renamed (a
    // rename that links the new name first leaves both).
    if (c.setup == Setup::kSftpAppendOnly) appendOnly_ = SetAppendOnly(disk_, true);
  }
  ~LockedFolder() override {
    if (appendOnly_) SetAppendOnly(disk_, false);  // or it could not be cleaned away
  }
  bool Started() const { return !disk_.empty() && (appendOnly_ || !appendOnlyWanted_); }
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
      if (!IsOurs(name)) continue;
      // One a run removes meanwhile is not there.
      std::error_code gone;
      const bool file = entry.is_regular_file(gone);
      const auto size = file ? entry.file_size(gone) : 0;
      if (!gone) found[name] = file ? static_cast<int64_t>(size) : -1;
    }
    return found;
  }
  // Every file in the folder whose name is not one of `users` (and every
  // folder of a name probe's form), by name, with the bytes it holds: what
  // the runs stored there of their own.
  std::map<std::string, std::string> NotNamed(const std::map<std::string, std::string> &users) {
    std::map<std::string, std::string> found;
    std::error_code none;
    for (const auto &entry : std::filesystem::directory_iterator(disk_, none)) {
      const std::string name = entry.path().filename().string();
      // The server's own folders beside a root target are no one's of ours.
      if (entry.is_directory() && !ftp::IsNameProbeForm(name)) continue;
      if (!users.count(name)) found[name] = ReadFile(entry.path().string());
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
  bool appendOnlyWanted_ = false;
  bool appendOnly_ = false;
  std::string disk_;
  TestAccount account_;
};

// Every row of `run` saying a file of ours could not be removed names one
// that stays (`staying`): no row for one the run wrote over and put under
// a name, or removed, after all.
template <typename Bytes>
void ExpectOnlyWhatStaysSaid(const DriverRun &run, const std::map<std::string, Bytes> &staying) {
  for (const std::string &row : run.LinesHolding(" could not be removed : ")) {
    const std::string item = row.substr(0, row.find(" : "));
    const std::string name = item.substr(item.rfind('/') + 1);
    EXPECT_EQ(staying.count(name), 1u) << row << ": nothing of that name stays: " << run.printed;
  }
}

// Each file of ours in the folder after `run` (`ours`) is a row of it that
// quotes the server's answer to its own removal, and no other is.
void ExpectEachSaid(const Case &c, const DriverRun &run, const std::map<std::string, int64_t> &ours) {
  ExpectOnlyWhatStaysSaid(run, ours);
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

// Folders that, beside refusing removals or renames, will not have a file
// written over in place: pure-ftpd storing such a write under the name
// with ".1", ".2", ... added ("-r"; with renames refused, "-G", every file
// kept, "-K", or both), proftpd refusing it ("AllowOverwrite
// off", removals refused, its root the target), and OpenSSH's internal-sftp serving a folder
// that lets entries be added only (chattr +a), where a rename links the
// new name and then fails to unlink the old. The first run copies six
// small files; a run uploading a new 8 MiB file is killed; five runs
// follow, before each of which one small file changes its bytes at the
// same size and another grows.
//
// After every run each of the user's names holds a whole version of its
// file (or the cut copy of the new one, said as such with how much of it
// is there), and one that does not hold the source's bytes is a row of
// that run: no write is said done that its name does not hold. Every
// file of the runs' own that stays (any name but the user's) is a row of
// the run that quotes its removal's answer, saying truly what it holds,
// and from the second run on they never grow in number.
class WriteHeldFolder : public UploadOnlyFolder {};

// Prints the count of our files after the killed run and after each run.
void PrintFigures(const Case &c, const std::vector<size_t> &counts) {
  std::string line = std::string("files of ours on ") + c.name + ": after the kill";
  for (size_t i = 0; i < counts.size(); ++i)
    line += (i == 0 ? " " : i == 1 ? ", runs 1-5: " : " ") + std::to_string(counts[i]);
  std::printf("%s\n", line.c_str());
}

TEST_P(WriteHeldFolder, AWriteIsSaidDoneOnlyWhereItsNameHoldsItAndNothingOfOursPilesUp) {
  const Case &c = GetParam();
  // Each of the user's files with the versions it had, the source's last.
  std::map<std::string, std::vector<std::string>> versions = {
      {"a.txt", {"AAAA version one"}}, {"f1.txt", {"first file"}},
      {"f2.txt", {"two two"}},         {"f3.txt", {"three"}},
      {"f4.txt", {"four"}},            {"f5.txt", {"five five five"}}};
  for (const auto &[name, bytes] : versions) WriteFile(src + "/" + name, bytes.back(), 1600000000);
  const DriverRun first = RunDriver();
  ASSERT_GE(first.Copied(), 0) << first.output;
  for (const auto &[name, bytes] : versions)
    EXPECT_EQ(server->Bytes("/" + name), bytes.back()) << name << first.printed << first.log;

  WriteGenerated(src + "/" + kBig, kNewFileSize);
  KillInUpload("");
  if (HasFatalFailure()) return;
  versions[kBig] = {ReadFile(src + "/" + kBig)};
  locked->SettledOurs();
  auto users = [&] {
    std::map<std::string, std::string> now;
    for (const auto &[name, bytes] : versions) now[name] = bytes.back();
    return now;
  };
  std::vector<size_t> counts = {locked->NotNamed(users()).size()};

  StaleAtOnce stale;
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Before each run one file changes at its size, one grows (its new
    // bytes never begin with its old ones).
    for (const auto &[name, bytes] :
         {std::make_pair("a.txt", "AAAA version 00" + std::to_string(run)),
          std::make_pair("f1.txt", "changed " + std::to_string(run) + ": the first file" +
                                       std::string(static_cast<size_t>(run), '+'))}) {
      versions[name].push_back(bytes);
      WriteFile(src + "/" + name, bytes, 1600000000 + 100 * run);
    }
    const DriverRun after = RunDriver();
    ASSERT_GE(after.Copied(), 0) << after.output;
    const std::string said = after.printed + after.log;
    for (const auto &[name, had] : versions) {
      const std::string there = server->Bytes("/" + name);
      if (there == had.back()) continue;
      const std::vector<std::string> rows = after.LinesHolding("/" + name + " : ");
      EXPECT_EQ(rows.size(), 1u) << name << " does not hold its copy, and the run does not say so: "
                                 << said;
      bool whole = false;
      for (const std::string &version : had) whole = whole || there == version;
      if (whole) continue;
      // Only the cut copy of the new file: said as such, truly.
      EXPECT_EQ(name, kBig) << name << " holds no whole version of its file";
      EXPECT_EQ(there, had.back().substr(0, there.size())) << name;
      for (const std::string &row : rows)
        EXPECT_NE(row.find("incomplete (" + std::to_string(there.size()) + " of " +
                           std::to_string(had.back().size()) + " bytes are there)"),
                  std::string::npos)
            << row;
    }
    const std::map<std::string, std::string> ours = locked->NotNamed(users());
    ExpectOnlyWhatStaysSaid(after, ours);
    for (const auto &[name, bytes] : ours) {
      const std::vector<std::string> rows = after.LinesHolding("/" + name + " : ");
      EXPECT_EQ(rows.size(), 1u) << name << " is no row of the run: " << said;
      for (const std::string &row : rows) {
        // The first run after the kill may find a temporary whose age it
        // cannot read yet (the folder refuses removals, so no file of ours
        // reads the server's clock): it says it leaves it for a later run.
        if (run == 1 && row.find(" : A temporary file of ours is left for a later run : ") !=
                            std::string::npos)
          continue;
        EXPECT_NE(row.find("could not be removed : "), std::string::npos) << row;
        EXPECT_NE(row.find(c.refusal), std::string::npos) << row;
        if (row.find("old copy kept aside") == std::string::npos) continue;
        // A former version of a file, which its name no longer holds.
        bool former = false;
        for (const auto &[user, had] : versions)
          for (size_t v = 0; v + 1 < had.size(); ++v) former = former || bytes == had[v];
        EXPECT_TRUE(former) << row << " holds \"" << bytes.substr(0, 64) << "\"";
      }
    }
    if (run > 1) EXPECT_LE(ours.size(), counts.back()) << "files of ours grew in number: " << said;
    counts.push_back(ours.size());
  }
  PrintFigures(c, counts);
}

const Case kWriteHeldCases[] = {
    {"PureFtpdAutoRename", Setup::kPureFtpdAutoRename, "550", false, false, false},
    {"PureFtpdKeepAllAutoRename", Setup::kPureFtpdKeepAllAutoRename, "550", false, false, false},
    {"PureFtpdKeepAllNumbered", Setup::kPureFtpdKeepAllNumbered, "550", false, true, false},
    {"ProftpdNoOverwrite", Setup::kProftpdNoOverwrite, "Operation not permitted", true, true, false},
    {"SftpAppendOnly", Setup::kSftpAppendOnly, "denied", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Servers, WriteHeldFolder, ::testing::ValuesIn(kWriteHeldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A run killed in an upload into a folder it learns nothing of before
// (the first run copied files into a sub-folder), then runs at the stale
// limit as it is (no minutes pass): every file of ours in the folder after
// a run is a row of that run, whether its age can be read or not, the
// killed run's from the first run after it on. pure-ftpd keeping every
// file, refusing renames, numbering writes onto names and letting three
// clients in at a time while the runs have six workers (sign-ins beyond
// them answered 421); pure-ftpd holding the account to five files, where
// a file of ours to read the server's clock by may not be stored.
class FoundLeftovers : public UploadOnlyFolder {};

TEST_P(FoundLeftovers, EachFileOfOursIsARowOfTheRunThatFindsIt) {
  workers = 6;
  for (const auto &[name, bytes] : SmallFiles()) WriteFile(src + "/sub/" + name, bytes, 1600000000);
  const DriverRun first = RunDriver();
  ASSERT_GE(first.Copied(), 0) << first.output;
  WriteGenerated(src + "/" + kBig, kNewFileSize);
  KillInUpload("");
  if (HasFatalFailure()) return;
  ASSERT_FALSE(locked->SettledOurs().empty()) << "the killed run left nothing of ours";
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const DriverRun after = RunDriver();
    ASSERT_GE(after.Copied(), 0) << after.output;
    const std::map<std::string, int64_t> ours = locked->Ours();
    // No row says a file of ours in the folder stays that is gone.
    for (const std::string &row : after.LinesHolding(" : A temporary file of ours ")) {
      const std::string item = row.substr(0, row.find(" : "));
      if (item.rfind('/') != 0) continue;  // one in the sub-folder
      EXPECT_EQ(ours.count(item.substr(1)), 1u) << row << ": it is gone";
    }
    for (const auto &[name, size] : ours) {
      const std::vector<std::string> rows = after.LinesHolding("/" + name + " : ");
      ASSERT_EQ(rows.size(), 1u) << name << " (" << size << " bytes) stays, and the run does not "
                                 << "say it: " << after.printed << after.log;
      EXPECT_TRUE(rows[0].find(" : A temporary file of ours could not be removed : ") !=
                      std::string::npos ||
                  rows[0].find(" : A temporary file of ours is left for a later run : ") !=
                      std::string::npos)
          << rows[0];
    }
  }
}

const Case kFoundCases[] = {
    {"PureFtpdBusyKeepAllAutoRename", Setup::kPureFtpdBusyKeepAllAutoRename, "550", false, false,
     false},
    {"PureFtpdQuota", Setup::kPureFtpdQuota, "", false, true, true},
};

INSTANTIATE_TEST_SUITE_P(Servers, FoundLeftovers, ::testing::ValuesIn(kFoundCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Downloads from such a folder (proftpd, DELE refused) that holds a
// temporary of our form, another client's upload under way or one left
// long ago: a run only reads its source, so nothing is written there (no
// file of ours reads the server's clock), run after run; the temporary is
// no entry of the user's. Its age is told by this machine's clock from the
// run that first sees it: once it has held its size for the stale limit,
// its removal is tried and, refused, it is a row of each run.
class ProftpdDownload : public ::testing::TestWithParam<bool> {};

TEST_P(ProftpdDownload, WritesNothingIntoItsSource) {
  if (!RunningAsRoot()) GTEST_SKIP() << "the servers are started as root only";
  const bool aged = GetParam();
  TempDir dir;
  LockedFolder folder(kCases[0], dir);
  ASSERT_TRUE(folder.Started()) << "the server did not start";
  folder.Put("f.txt", "the file");
  const std::string temporary = ftp::TemporaryName("f.txt");
  folder.Put(temporary, "part of an upload");
  if (aged) folder.Age("", temporary);
  const std::map<std::string, std::string> held = folder.NotNamed({});
  std::ofstream(dir / "side.json") << folder.Side(false);
  MakeFolder(dir / "local");
  const std::vector<std::string> words = {
      QF_BENCH_PATH, "--from", folder.Library(), "--from-side", dir / "side.json",
      "--dst", dir / "local", "--workers", "2", "--state", dir / "state",
      "--plugins", qgetenv("QF_BIN_DIR").toStdString()};
  StaleAtOnce stale;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const DriverRun done = RunDriver(words, dir / "run.out", dir / "state");
    EXPECT_EQ(ReadFile(dir / "local/f.txt"), "the file") << done.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "local/" + temporary));
    EXPECT_EQ(folder.NotNamed({}), held) << "the download wrote into its source: " << done.printed
                                         << done.log;
    if (run == 1) {
      // First seen at its size: its age is told from now on.
      EXPECT_TRUE(done.Ok()) << done.printed << done.log;
      continue;
    }
    // Held its size since (the stale limit taken as passed): its removal is
    // tried, refused, and said with the answer to it, run after run.
    EXPECT_FALSE(done.Ok()) << done.printed << done.log;
    ExpectEachSaid(kCases[0], done, {{temporary, static_cast<int64_t>(held.at(temporary).size())}});
  }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ProftpdDownload, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "LeftLongAgo" : "UnderWay");
                         });

}  // namespace
