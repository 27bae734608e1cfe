// An upload attempt cut short whose temporary the server then will not let
// go (a file kept locked after an abort, a delete answered 550 or 423, or
// one answered OK while the server keeps the file), followed by a retry
// that stores the file: end to end through the real loader, engine and the
// ftp, sftp and webdav plug-ins, against the in-process fake servers and a
// real sshd, with one history kept between the runs. A run that leaves a
// temporary whose removal the server answered with an error says so. The
// target folder stays remembered, so that the runs after it list the folder
// although nothing there changes: the young temporary stays, said in a row
// of each run, and the first run after it is stale removes it and forgets
// the folder. An attempt that left
// nothing on the server (refused before its first byte) keeps no mark.
//
// An attempt cut while its bytes were on the way keeps its folder
// remembered whatever the removal of its temporary and the look after it
// said, until a run in which the attempt lies the stale limit back finds
// nothing of it: also where the server writes the temporary back after its
// removal (an sshd whose cut session finishes its writes later, as rclone
// serve sftp does) or leaves it out of listings (a WebDAV server that lists
// no name beginning with ".", as nginx does).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/leftover_runs.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/fileservers/kept_removals.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

constexpr uint64_t kFileSize = 1 << 20;
constexpr int64_t kCutAfter = 256 << 10;
constexpr int64_t kAge = 600;  // well past the plug-ins' three minutes

// The target's server as the test drives it: the folder the sync writes
// into is "<root>/sub".
class Target {
 public:
  virtual ~Target() = default;
  // Why the server cannot run here ("" when it can).
  virtual std::string CannotRun() { return ""; }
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
  // Listings of the folder the server answered so far.
  virtual int FolderListings() { return 0; }
  // Files the server was asked to store so far (-1: not counted).
  virtual int Stores() { return -1; }
  // The server's answer to the removal of the temporary it keeps in the
  // first run, where that run says it could not remove it ("" where it
  // does not).
  virtual std::string RemovalRefusal() const { return ""; }
  // Once the first run has ended.
  virtual void AfterFirstRun() {}
  // The source folder of the file ("sub"), and its path as the history
  // keeps it.
  virtual std::string SourceFolder() const { return "sub"; }
};

class FtpTarget final : public Target {
 public:
  // `deleteReply`: the answer to every DELE of a temporary while the server
  // keeps it (the file stays whatever the answer says).
  // An empty `deleteReply`: the temporary is removed as asked.
  // `refuseMdtm`: MDTM is answered 502 throughout, so the server tells no
  // file's time, nor its clock by one.
  explicit FtpTarget(std::string deleteReply = "550 Could not delete: the file is in use",
                     FakeFtpServer::Options options = FakeFtpServer::Options(),
                     bool refuseMdtm = false)
      : deleteReply_(std::move(deleteReply)), refuseMdtm_(refuseMdtm), server_(options) {
    server_.PutFolder("/dest");
    Behave();
  }
  Protocol *Plugin(ProtocolRegistry &registry) const override {
    return registry.Find("ftp;ftps;ad_ftp");
  }
  std::string Side() const override {
    return SideJson("ftp;ftps;ad_ftp", "/dest", "", FtpAuth(server_.Url(), "tester", "secret"));
  }
  void CutAndKeep() override {
    server_.DropTransferAfter(kCutAfter);
    if (deleteReply_.empty()) return;
    FakeFtpServer::Fault locked;
    locked.matches = [](const std::string &line) {
      return line.rfind("DELE ", 0) == 0 && IsOurTemporary(line.substr(5));
    };
    locked.reply = deleteReply_;
    server_.AddFault(locked);
  }
  void Behave() override {
    server_.ClearFaults();
    if (!refuseMdtm_) return;
    FakeFtpServer::Fault noMdtm;
    noMdtm.matches = [](const std::string &line) { return line.rfind("MDTM", 0) == 0; };
    noMdtm.reply = "502 Command not implemented.";
    server_.AddFault(noMdtm);
  }
  std::vector<std::string> Temporaries() override {
    std::vector<std::string> found;
    for (const std::string &name : server_.Names("/dest/" + serverFolder_))
      if (IsOurTemporary(name)) found.push_back("/dest/" + serverFolder_ + "/" + name);
    return found;
  }
  void Age(const std::string &path) override {
    server_.PutFile(path, server_.FileBytes(path), static_cast<int64_t>(time(nullptr)) - kAge);
  }
  std::string Bytes() override { return server_.FileBytes("/dest/" + serverFolder_ + "/f.bin"); }
  FakeFtpServer &server() { return server_; }
  // The source folder `source`, which the server keeps as `server`.
  void NameFolder(const std::string &source, const std::string &server) {
    sourceFolder_ = source;
    serverFolder_ = server;
  }
  std::string SourceFolder() const override { return sourceFolder_; }
  int Stores() override { return server_.CountCommands("STOR"); }
  int FolderListings() override {
    int listings = 0;
    for (const std::string &line : server_.Commands())
      if ((line.rfind("MLSD", 0) == 0 || line.rfind("LIST", 0) == 0) &&
          line.find(serverFolder_) != std::string::npos)
        ++listings;
    return listings;
  }

 private:
  std::string deleteReply_;
  bool refuseMdtm_;
  std::string sourceFolder_ = "sub", serverFolder_ = "sub";
  FakeFtpServer server_;
};

class DavTarget final : public Target {
 public:
  // `deleteStatus`: the answer to every DELETE of the temporary while the
  // server keeps it.
  // `hideDotNames`: its listings leave out names beginning with ".".
  explicit DavTarget(int deleteStatus = 423, bool hideDotNames = false)
      : deleteStatus_(deleteStatus), hideDotNames_(hideDotNames) {
    Behave();
    dav_.PutFolder("/box");
  }
  Protocol *Plugin(ProtocolRegistry &registry) const override { return registry.Find("dav"); }
  std::string Side() const override { return SideJson("dav", "/box", "", DavAuth(dav_.Url(), "u", "p")); }
  void CutAndKeep() override {
    FakeDavServer::Mode mode = Written();
    // The body arrives whole, the answer never does; every DELETE of that
    // temporary is then answered deleteStatus_, and the temporary stays.
    FakeDavServer::Refusal cut;
    cut.method = "PUT";
    cut.about = FakeDavServer::Refusal::kTemporary;
    cut.dropAfter = true;
    mode.refusals.push_back(cut);
    FakeDavServer::Refusal locked;
    locked.method = "DELETE";
    locked.about = FakeDavServer::Refusal::kTemporary;
    locked.status = deleteStatus_;
    locked.scope = FakeDavServer::Refusal::kSameMethod;
    mode.refusals.push_back(locked);
    dav_.SetMode(mode);
  }
  void Behave() override { dav_.SetMode(Written()); }
  std::string RemovalRefusal() const override { return deleteStatus_ == 423 ? "423 Locked" : ""; }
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
  FakeDavServer &dav() { return dav_; }
  int FolderListings() override {
    int listings = 0;
    for (const FakeRequest &request : dav_.Http().Requests())
      if (request.method == "PROPFIND" && request.Header("Depth") == "1" &&
          request.path.find("/box/sub") != std::string::npos)
        ++listings;
    return listings;
  }

 private:
  FakeDavServer::Mode Written() const {
    FakeDavServer::Mode mode;
    mode.putInPlace = true;  // a cut body stays where it was written
    mode.hideDotNames = hideDotNames_;
    return mode;
  }
  int deleteStatus_;
  bool hideDotNames_;
  FakeDavServer dav_;
};

// A real sshd whose sessions end in the middle of writing a temporary of
// ours, and whose removal of one answers OK while the file stays (as a
// server does that still holds it open for the session that was cut).
class SftpTarget final : public Target {
 public:
  // What becomes of the cut upload's temporary: the removal answers OK and
  // the file stays (kKept); the removal goes as asked (kRemoved), and, with
  // kWrittenBack, the cut session's process writes the name again once the
  // first run has ended; with kFolderLocked the folder is made read-only
  // for the account then, so that no file of ours can be written there.
  enum Cut { kKept, kRemoved, kWrittenBack, kFolderLocked };
  // `rootName`: the sync's root is a folder of that name (its bytes as
  // they stand, UTF-8 or not).
  explicit SftpTarget(Cut cut = kKept, std::string rootName = "")
      : known_(dir_ / "known_hosts"), cut_(cut), rootName_(std::move(rootName)) {}
  std::string CannotRun() override {
    if (!RunningAsRoot()) return "sshd is started as root only";
    KeptRemovalsSshd *sshd = Shared();
    if (!sshd) return std::string();  // a failure is recorded
    const std::string top = sshd->server().home() + "/" + NewGuid().substr(1, 8);
    disk_ = rootName_.empty() ? top : top + "/" + rootName_;
    std::filesystem::create_directories(disk_ + "/sub");
    GiveToAccount(top, sshd->server().account());
    return std::string();
  }
  Protocol *Plugin(ProtocolRegistry &registry) const override { return registry.Find("sftp"); }
  std::string Side() const override {
    SshdServer &server = Shared()->server();
    // The root's name goes into the profile's text byte for byte.
    const std::string placeholder = "root-name-placeholder";
    const std::string root = disk_.substr(server.home().size());
    std::string side =
        SideJson("sftp",
                 rootName_.empty() ? root
                                   : root.substr(0, root.size() - rootName_.size()) + placeholder,
                 "\"known_hosts\":\"" + known_ + "\"",
                 SftpAuth(server.Url() + server.home(), server.account().name,
                          server.account().password));
    const size_t at = side.find(placeholder);
    if (at != std::string::npos) side.replace(at, placeholder.size(), rootName_);
    return side;
  }
  void CutAndKeep() override {
    Shared()->CutWriteAfter(kCutAfter);
    Shared()->KeepRemovals(cut_ == kKept);
    Shared()->RewriteAfterRemoval(cut_ == kWrittenBack);
  }
  void Behave() override {
    Shared()->CutWriteAfter(-1);
    Shared()->KeepRemovals(false);
    Shared()->RewriteAfterRemoval(false);
  }
  void AfterFirstRun() override {
    if (cut_ == kFolderLocked) ASSERT_EQ(0, chmod((disk_ + "/sub").c_str(), 0555));
    if (cut_ != kWrittenBack) return;
    Shared()->ReleaseRewrite();
    EXPECT_TRUE(Shared()->WaitRewritten()) << "the cut session's name was not written again";
  }
  std::vector<std::string> Temporaries() override {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(disk_ + "/sub"))
      if (IsOurTemporary(entry.path().string())) found.push_back(entry.path().string());
    return found;
  }
  void Age(const std::string &path) override {
    const time_t when = time(nullptr) - kAge;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  }
  std::string Bytes() override { return ReadFile(disk_ + "/sub/f.bin"); }

 private:
  // One such sshd for the test program, started at first use.
  static KeptRemovalsSshd *Shared() {
    static std::unique_ptr<KeptRemovalsSshd> sshd;
    static bool tried = false;
    if (!tried) {
      tried = true;
      sshd = std::make_unique<KeptRemovalsSshd>();
      std::string error;
      if (!sshd->Start(&error)) {
        ADD_FAILURE() << "sshd did not start: " << error;
        sshd.reset();
      }
    }
    return sshd.get();
  }
  TempDir dir_;
  std::string known_;
  std::string disk_;  // the sync's target root on the server's disk
  Cut cut_;
  std::string rootName_;
};

struct TargetCase {
  const char *name;
  std::function<std::unique_ptr<Target>()> make;
};
void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.name; }
std::string TargetCaseName(const ::testing::TestParamInfo<TargetCase> &info) {
  return info.param.name;
}

class FailedAttemptLeftover : public ::testing::TestWithParam<TargetCase>, protected LeftoverRuns {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadPlugins()) << "plug-ins missing in QF_BIN_DIR";
    MakeFolder(src);
    WriteFile(src + "/sub/f.bin", PatternBytes(kFileSize, 3), 1600000000);
  }

  // The profile from the local folder into the target's folder, one worker.
  std::shared_ptr<_SYNCOBJ> ProfileInto(Target &server) {
    Protocol *plugin = server.Plugin(registry);
    EXPECT_NE(plugin, nullptr);
    if (!plugin) return nullptr;
    return MakeProfile(pebblefold, plugin,
                       "{\"name\":\"failed attempt\",\"from\":" + SideJson("pebblefold", src) +
                           ",\"to\":" + server.Side() + ",\"strategy\":{\"burst\":false,\"thread\":1}}");
  }

  // The case's server; left empty when it cannot run here (the test is
  // then skipped, or failed).
  void StartTarget(std::unique_ptr<Target> *out) {
    std::unique_ptr<Target> server = GetParam().make();
    const std::string why = server->CannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!::testing::Test::HasFailure()) *out = std::move(server);
  }

  // A first run that copies the file. A temporary the server would not let
  // go outlives it: the run says so, with the server's answer to its
  // removal, and that is its one problem.
  void RunFirst(const std::shared_ptr<_SYNCOBJ> &profile, const Target &server) {
    const std::string refusal = server.RemovalRefusal();
    if (refusal.empty()) {
      // Where the server answered, the run that leaves the temporary says
      // so in a row.
      RunLeavingTemporaries(profile, 1);
      return;
    }
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    EXPECT_EQ(result.outcome.files, 1u);
    EXPECT_EQ(result.outcome.failed, 0u) << log.Text();
    EXPECT_EQ(result.outcome.problems, 1u) << log.Text();
    EXPECT_EQ(rows.Reasons(),
              std::vector<std::string>{"A temporary file of ours could not be removed : " + refusal});
  }

  // The profile's first run, whose first upload attempt is cut while its
  // bytes are on the way: the retry stores the file.
  std::shared_ptr<_SYNCOBJ> RunCut(Target &server) {
    auto profile = ProfileInto(server);
    if (!profile) return nullptr;
    server.CutAndKeep();
    RunFirst(profile, server);
    server.AfterFirstRun();
    EXPECT_TRUE(server.Bytes() == PatternBytes(kFileSize, 3)) << "the retry stored the file";
    return profile;
  }

  // The runs after it, nothing changing: while the attempt is young its
  // folder stays remembered, and what is left of it stays, said in a row;
  // a run minutes later removes what is left and forgets the folder.
  void ExpectRememberedUntilStale(const std::shared_ptr<_SYNCOBJ> &profile,
                                  const std::string &folder, Target &server) {
    const std::vector<std::string> left = server.Temporaries();
    EXPECT_EQ(RunLeavingTemporaries(profile, 0), !left.empty()) << "young: what stays is said";
    EXPECT_EQ(Remembered(*profile), std::vector<std::string>{folder}) << "young: it stays";
    EXPECT_EQ(server.Temporaries(), left) << "young: it stays";
    {
      StaleAtOnce later;
      RunOk(profile, 0);
    }
    EXPECT_TRUE(Remembered(*profile).empty()) << log.Text();
    EXPECT_TRUE(server.Temporaries().empty()) << "the leftover stays on the server";
    EXPECT_TRUE(server.Bytes() == PatternBytes(kFileSize, 3));
  }

};

TEST_P(FailedAttemptLeftover, KeepsItsFolderRememberedUntilAStaleRunRemovesIt) {
  std::unique_ptr<Target> server = GetParam().make();
  const std::string why = server->CannotRun();
  if (!why.empty()) GTEST_SKIP() << why;
  if (::testing::Test::HasFailure()) return;
  const auto profile = ProfileInto(*server);
  ASSERT_NE(profile, nullptr);
  server->CutAndKeep();
  RunFirst(profile, *server);
  EXPECT_TRUE(server->Bytes() == PatternBytes(kFileSize, 3)) << "the retry stored the file";
  const std::vector<std::string> left = server->Temporaries();
  ASSERT_EQ(left.size(), 1u) << "the first attempt's temporary, which the server kept" << log.Text();
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"})
      << "its folder's uploads all ended stored, yet a temporary of theirs stays";

  // Nothing changes from here on. The temporary is young: it stays, said
  // in a row, and so does the mark.
  server->Behave();
  EXPECT_TRUE(RunLeavingTemporaries(profile, 0)) << "young: it stays unsaid";
  EXPECT_EQ(server->Temporaries(), left);
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"});

  // Stale: the first run removes it. The attempt that left it is young by
  // the server's clock, and its session may still write: the folder stays
  // remembered.
  server->Age(left[0]);
  RunOk(profile, 0);
  EXPECT_TRUE(server->Temporaries().empty());
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"});
  // Minutes later by the server's clock: nothing of it is there, and the
  // folder is forgotten.
  {
    StaleAtOnce later;
    RunOk(profile, 0);
  }
  EXPECT_TRUE(server->Temporaries().empty());
  EXPECT_TRUE(Remembered(*profile).empty());
  EXPECT_TRUE(server->Bytes() == PatternBytes(kFileSize, 3));
}

// An attempt cut while its bytes were on the way, into a server that then
// shows no temporary of it to a listing: the removal is answered as done
// and the name is found gone, after which the cut session's process writes
// it back (sshd); the removal is refused and the listings leave out its
// name (WebDAV, as nginx's); the server took the whole body and dropped the
// connection without an answer, and its DELETE finds nothing (WebDAV). The
// folder stays remembered, and the runs after it look at the name: a young
// temporary stays; minutes later by the server's clock the first run
// removes what is there and forgets the folder, and the runs after that do
// not list it.
using CutAttemptLeftover = FailedAttemptLeftover;

TEST_P(CutAttemptLeftover, StaysRememberedUntilARunMinutesLaterFindsNothingOfIt) {
  std::unique_ptr<Target> server = GetParam().make();
  const std::string why = server->CannotRun();
  if (!why.empty()) GTEST_SKIP() << why;
  if (::testing::Test::HasFailure()) return;
  const auto profile = ProfileInto(*server);
  ASSERT_NE(profile, nullptr);
  server->CutAndKeep();
  RunFirst(profile, *server);
  server->AfterFirstRun();
  EXPECT_TRUE(server->Bytes() == PatternBytes(kFileSize, 3)) << "the retry stored the file";
  const std::vector<std::string> left = server->Temporaries();
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"})
      << "an attempt cut while its bytes were on the way" << log.Text();

  server->Behave();
  const int before = server->FolderListings();
  EXPECT_EQ(RunLeavingTemporaries(profile, 0), !left.empty()) << "young: what stays is said";
  EXPECT_EQ(server->Temporaries(), left) << "young: it stays";
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"});
  if (before > 0) EXPECT_GT(server->FolderListings(), before) << "the folder is listed";

  {
    StaleAtOnce later;
    RunOk(profile, 0);
  }
  EXPECT_TRUE(server->Temporaries().empty()) << "the leftover stays on the server";
  EXPECT_TRUE(Remembered(*profile).empty());
  EXPECT_TRUE(server->Bytes() == PatternBytes(kFileSize, 3));
  const int settled = server->FolderListings();
  RunOk(profile, 0);
  EXPECT_EQ(server->FolderListings(), settled) << "nothing there to copy, nothing remembered";
}

std::unique_ptr<Target> DavDroppingPut() {
  auto target = std::make_unique<DavTarget>();
  FakeDavServer::Mode mode;
  FakeDavServer::Refusal dropped;
  dropped.method = "PUT";
  dropped.about = FakeDavServer::Refusal::kTemporary;
  dropped.drop = true;
  mode.refusals.push_back(dropped);
  target->dav().SetMode(mode);
  return target;
}

// The first run's cut is set up by make (CutAndKeep), except where make
// sets the server up itself (CutAndKeep then leaves the set-up alone).
class PreparedCut final : public Target {
 public:
  explicit PreparedCut(std::unique_ptr<Target> inner) : inner_(std::move(inner)) {}
  std::string CannotRun() override { return inner_->CannotRun(); }
  Protocol *Plugin(ProtocolRegistry &registry) const override { return inner_->Plugin(registry); }
  std::string Side() const override { return inner_->Side(); }
  void CutAndKeep() override {}
  void Behave() override { inner_->Behave(); }
  std::vector<std::string> Temporaries() override { return inner_->Temporaries(); }
  void Age(const std::string &path) override { inner_->Age(path); }
  std::string Bytes() override { return inner_->Bytes(); }
  int FolderListings() override { return inner_->FolderListings(); }
  int Stores() override { return inner_->Stores(); }

 private:
  std::unique_ptr<Target> inner_;
};

INSTANTIATE_TEST_SUITE_P(
    Servers, CutAttemptLeftover,
    ::testing::Values(
        TargetCase{"SftpWrittenBackAfterRemoval",
                   [] { return std::unique_ptr<Target>(new SftpTarget(SftpTarget::kWrittenBack)); }},
        TargetCase{"WebDavHiddenFromListings",
                   [] { return std::unique_ptr<Target>(new DavTarget(423, true)); }},
        TargetCase{"WebDavPutDropped",
                   [] { return std::unique_ptr<Target>(new PreparedCut(DavDroppingPut())); }}),
    TargetCaseName);

// An attempt cut while its bytes were on the way, in a folder where the
// server's clock cannot be read: an FTP server that answers MDTM 502 (it
// tells no file's time, so none of a file of ours written to read the
// clock by), whose temporary it removed or kept, and an sshd folder made
// read-only after the cut (no file of ours can be written there), the
// temporary removed. The attempt ends once it lies the stale limit back by
// this machine's clock, a temporary kept going with it, and no run writes
// into the folder to read the server's clock.
using CutAttemptWithoutServerClock = FailedAttemptLeftover;

TEST_P(CutAttemptWithoutServerClock, EndsOnceStaleByThisMachinesClockWritingNothingThere) {
  std::unique_ptr<Target> server;
  StartTarget(&server);
  if (!server) return;
  const auto profile = RunCut(*server);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"})
      << "an attempt cut while its bytes were on the way" << log.Text();

  server->Behave();
  log.Clear();
  const int stores = server->Stores();
  ExpectRememberedUntilStale(profile, "/sub", *server);
  EXPECT_EQ(log.Count("the server's clock cannot be read"), 0u) << log.Text();
  EXPECT_EQ(server->Stores(), stores) << "nothing written into the folder";
  const int settled = server->FolderListings();
  RunOk(profile, 0);
  EXPECT_EQ(server->FolderListings(), settled) << "nothing there to copy, nothing remembered";
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CutAttemptWithoutServerClock,
    ::testing::Values(
        TargetCase{"FtpWithoutMdtm",
                   [] {
                     return std::unique_ptr<Target>(
                         new FtpTarget("", FakeFtpServer::Options(), true));
                   }},
        TargetCase{"FtpWithoutMdtmTemporaryKept",
                   [] {
                     return std::unique_ptr<Target>(new FtpTarget(
                         "550 Could not delete: the file is in use", FakeFtpServer::Options(), true));
                   }},
        TargetCase{"SftpFolderMadeReadOnly",
                   [] { return std::unique_ptr<Target>(new SftpTarget(SftpTarget::kFolderLocked)); }}),
    TargetCaseName);

// A note whose time lies far ahead (a damaged history, a clock set back):
// the first run that looks takes its clock's time for it, and it ends as
// any other once the attempt lies the stale limit back from then.
using CutAttemptNotedAhead = FailedAttemptLeftover;

TEST_P(CutAttemptNotedAhead, TakesTheClocksTimeAndEndsAsAnyOther) {
  std::unique_ptr<Target> server;
  StartTarget(&server);
  if (!server) return;
  const auto profile = RunCut(*server);
  ASSERT_NE(profile, nullptr);
  ASSERT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"}) << log.Text();
  {
    FileDB db(profile->guid.c_str());
    std::vector<std::pair<std::string, std::string>> rows;
    ASSERT_TRUE(db.GetLeftoverNotes(rows));
    ASSERT_EQ(rows.size(), 1u);
    // "<form> <time> <temporary>": the time becomes one centuries ahead.
    std::string note = rows[0].second;
    const size_t first = note.find(' '), second = note.find(' ', first + 1);
    ASSERT_NE(second, std::string::npos) << note;
    note.replace(first + 1, second - first - 1, "9999999999");
    ASSERT_TRUE(db.SetLeftoverNotes(rows[0].first, {note}));
  }
  server->Behave();
  // First seen: it stays.
  ExpectRememberedUntilStale(profile, "/sub", *server);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CutAttemptNotedAhead,
    ::testing::Values(
        TargetCase{"Ftp", [] { return std::unique_ptr<Target>(new FtpTarget("")); }},
        TargetCase{"Sftp",
                   [] { return std::unique_ptr<Target>(new SftpTarget(SftpTarget::kRemoved)); }},
        TargetCase{"WebDavPutDropped",
                   [] { return std::unique_ptr<Target>(new PreparedCut(DavDroppingPut())); }}),
    TargetCaseName);

// An upload cut in a folder whose path the server holds in bytes that are
// not UTF-8: a folder an FTP server without UTF8 keeps in its code page
// ("café" stored as "caf\xE9"), and an sshd root folder named in Latin-1.
// The note names the temporary in the server's bytes and comes back from
// the history as it went, so the runs after it look at that name, and the
// folder stays remembered until the attempt lies the stale limit back.
using CutAttemptInFolderNotUtf8 = FailedAttemptLeftover;

TEST_P(CutAttemptInFolderNotUtf8, ItsNoteComesBackByteForByte) {
  std::unique_ptr<Target> server;
  StartTarget(&server);
  if (!server) return;
  const std::string folder = server->SourceFolder();
  if (folder != "sub") {
    std::filesystem::remove_all(src + "/sub");
    WriteFile(src + "/" + folder + "/f.bin", PatternBytes(kFileSize, 3), 1600000000);
  }
  const auto profile = RunCut(*server);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/" + folder}) << log.Text();

  server->Behave();
  // Young, its note is looked at: the folder stays.
  ExpectRememberedUntilStale(profile, "/" + folder, *server);
  EXPECT_FALSE(log.Contains("names no temporary of ours")) << log.Text();
}

std::unique_ptr<Target> FtpInCodePage() {
  FakeFtpServer::Options options;
  options.utf8 = false;
  auto target = std::make_unique<FtpTarget>("", options);
  target->NameFolder("caf\xc3\xa9", "caf\xe9");  // "café" in UTF-8, and in CP1252
  return target;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CutAttemptInFolderNotUtf8,
    ::testing::Values(TargetCase{"FtpCodePage", FtpInCodePage},
                      TargetCase{"SftpLatin1Root",
                                 [] {
                                   return std::unique_ptr<Target>(
                                       new SftpTarget(SftpTarget::kRemoved, "caf\xe9"));
                                 }}),
    TargetCaseName);

INSTANTIATE_TEST_SUITE_P(
    Servers, FailedAttemptLeftover,
    ::testing::Values(
        TargetCase{"Ftp", [] { return std::unique_ptr<Target>(new FtpTarget()); }},
        TargetCase{"WebDav", [] { return std::unique_ptr<Target>(new DavTarget()); }},
        TargetCase{"Sftp", [] { return std::unique_ptr<Target>(new SftpTarget()); }},
        // The removal answered as done while the file stays.
        TargetCase{"FtpDeleteAnsweredDone",
                   [] { return std::unique_ptr<Target>(new FtpTarget("250 DELE command successful.")); }},
        TargetCase{"WebDavDeleteAnsweredDone",
                   [] { return std::unique_ptr<Target>(new DavTarget(204)); }}),
    TargetCaseName);

// An attempt refused before its first byte left nothing on the server: the
// removal of its temporary is answered "not there" (FTP 550, WebDAV 404),
// which tells of no leftover. The retry stores the file, the folder is
// forgotten and the next run does not list it.
using AttemptLeavingNothing = FailedAttemptLeftover;

TEST_P(AttemptLeavingNothing, KeepsNoMarkAndTellsOfNoLeftover) {
  std::unique_ptr<Target> server = GetParam().make();
  const auto profile = ProfileInto(*server);
  ASSERT_NE(profile, nullptr);
  RunOk(profile, 1);
  EXPECT_TRUE(server->Bytes() == PatternBytes(kFileSize, 3));
  EXPECT_TRUE(server->Temporaries().empty());
  EXPECT_FALSE(log.Contains("temporary file left"));
  EXPECT_FALSE(log.Contains("keeps a leftover"));
  EXPECT_TRUE(Remembered(*profile).empty());

  const int before = server->FolderListings();
  RunOk(profile, 0);
  EXPECT_EQ(server->FolderListings(), before) << "nothing there to copy, nothing remembered";
}

std::unique_ptr<Target> FtpRefusingStore(const std::string &reply) {
  auto target = std::make_unique<FtpTarget>();
  FakeFtpServer::Fault refused;
  refused.matches = [](const std::string &line) {
    return line.rfind("STOR ", 0) == 0 && IsOurTemporary(line.substr(5));
  };
  refused.reply = reply;
  refused.count = 1;
  target->server().AddFault(refused);
  return target;
}

std::unique_ptr<Target> DavRefusingPut(int status, bool drop) {
  auto target = std::make_unique<DavTarget>();
  FakeDavServer::Mode mode;
  FakeDavServer::Refusal refused;
  refused.method = "PUT";
  refused.about = FakeDavServer::Refusal::kTemporary;
  refused.status = status;
  refused.drop = drop;
  mode.refusals.push_back(refused);
  target->dav().SetMode(mode);
  return target;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AttemptLeavingNothing,
    ::testing::Values(
        TargetCase{"FtpStor553", [] { return FtpRefusingStore("553 Could not create file."); }},
        TargetCase{"FtpStor452", [] { return FtpRefusingStore("452 Insufficient storage space."); }},
        TargetCase{"FtpStor425", [] { return FtpRefusingStore("425 Can't open data connection."); }},
        TargetCase{"DavPut507", [] { return DavRefusingPut(507, false); }},
        TargetCase{"DavPut503", [] { return DavRefusingPut(503, false); }}),
    TargetCaseName);

}  // namespace
