// A run of the program killed while an upload's bytes were on the way, into
// an FTP server that cannot tell the age of what it left: one that answers
// MDTM (and MFMT) "502 Command not implemented." throughout, and a busy one
// that gives no word on the temporary's time (its every MDTM answered
// "421"). Whole runs of the benchmark driver (the program's loader, runner,
// engine and ftp plug-in) over one history, into the in-process fake FTP
// server, which keeps what reached it of the killed upload under the
// temporary's name.
//
// The killed run could write no note of its attempt. The next run that
// lists the folder sees the temporary, notes it with its size and the time
// by this machine's clock ("seen% <at> <size> <temporary>") and leaves it,
// saying so in a row; a run the stale limit later that sees it the same
// size removes it, and the note ends. One whose size changed in between
// (another client's upload still growing) stays, its time starting again,
// and goes at the first run after it held still. Whatever became of the
// file's source (kept and uploaded again, or deleted).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/ftp/temporary_names.h"
#include "tests/engine/child_sync.h"
#include "tests/engine/driver_runs.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/engine/stale_at_once.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

// The new file, and how fast the killed run sends it: long enough to be
// killed in the middle, a second after its upload began.
constexpr uint64_t kNewFileSize = 1 << 20;
constexpr const char *kSlowUpload = "262144";  // bytes per second
constexpr auto kKillAfter = std::chrono::seconds(1);
constexpr const char kFolder[] = "/dest/sub";  // where the new file goes on the server

// A name of our temporary form for an upload to `target`.
bool IsTemporaryFor(const std::string &name, const std::string &target) {
  uint32_t hash = 0;
  bool hasHash = false;
  return ftp::IsTemporaryName(name, &hash, &hasHash) && hasHash && hash == ftp::TargetNameHash(target);
}

std::string LastName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A "seen%" note, read.
struct SeenNote {
  int64_t at = -1;
  int64_t size = -1;
  std::string temporary;
};

// False for a text of another form.
bool ReadSeenNote(const std::string &note, SeenNote *seen) {
  const size_t first = note.find(' '), second = note.find(' ', first + 1),
               third = note.find(' ', second + 1);
  if (note.compare(0, first, "seen%") != 0 || third == std::string::npos) return false;
  seen->at = std::atoll(note.substr(first + 1, second - first - 1).c_str());
  seen->size = std::atoll(note.substr(second + 1, third - second - 1).c_str());
  seen->temporary = note.substr(third + 1);
  return true;
}

int64_t Now() { return static_cast<int64_t>(time(nullptr)); }

struct Case {
  const char *name;
  bool sourceKept;  // else the new file's source is deleted after the kill
  // Between the run that first sees the temporary and the next one, bytes
  // are added to it on the server (another client's upload still growing).
  bool grows;
  // The server tells times, but answers "421" to every MDTM of the killed
  // upload's temporary in the run that first sees it; else it answers
  // every MDTM and MFMT 502.
  bool busy = false;
};

class UnclockedTemporary : public ::testing::TestWithParam<Case> {
 protected:
  UnclockedTemporary() : server(Options()) {}

  static FakeFtpServer::Options Options() {
    FakeFtpServer::Options options;
    options.mfmt = false;  // left out of FEAT
    return options;
  }

  void SetUp() override {
    setenv("QF_FTP_WAIT_SCALE", "0", 1);  // no pause before asking again
    FakeFtpServer::Fault notImplemented;
    notImplemented.matches = [](const std::string &line) {
      return line.rfind("MDTM", 0) == 0 || line.rfind("MFMT", 0) == 0;
    };
    notImplemented.reply = "502 Command not implemented.";
    if (!GetParam().busy) server.AddFault(notImplemented);
    server.PutFolder("/dest");
    const std::string auth = FtpAuth(server.Url(), "tester", "secret");
    std::ofstream(dir / "side.json") << SideJson("ftp;ftps;ad_ftp", "/dest", "", auth);
    std::ofstream(dir / "slow side.json")
        << SideJson("ftp;ftps;ad_ftp", "/dest", std::string("\"speedlimit\":\"") + kSlowUpload + "\"",
                    auth);
  }

  std::vector<std::string> Words(bool slow) {
    return {QF_BENCH_PATH, "--src", src, "--to", "ftp", "--to-side",
            dir / (slow ? "slow side.json" : "side.json"), "--workers", slow ? "1" : "2",
            "--state", state, "--plugins", qgetenv("QF_BIN_DIR").toStdString()};
  }
  void TearDown() override { unsetenv("QF_FTP_WAIT_SCALE"); }
  DriverRun Run() { return RunDriver(Words(false), dir / "run.out", state); }

  // Our temporaries in the folder, by name, with the bytes each holds.
  std::vector<std::pair<std::string, int64_t>> Temporaries() {
    std::vector<std::pair<std::string, int64_t>> found;
    for (const std::string &name : server.Names(kFolder)) {
      if (IsTemporaryFor(name, "new.bin"))
        found.emplace_back(name, static_cast<int64_t>(server.FileBytes(kFolder + ("/" + name)).size()));
    }
    return found;
  }

  // Whether the server was asked to store a temporary of the new file.
  bool UploadBegan() {
    for (const std::string &line : server.Commands())
      if (line.rfind("STOR ", 0) == 0 && IsTemporaryFor(LastName(line.substr(5)), "new.bin")) return true;
    return false;
  }

  // The run killed a second after its upload of the new file began; the
  // server then keeps what reached it (within 20 s).
  void KillInUpload() {
    ChildSync child(Words(true), dir / "killed run.out");
    ASSERT_TRUE(child.Started());
    bool began = false;
    for (int i = 0; i < 3000 && !began && child.Running(); ++i) {
      began = UploadBegan();
      if (!began) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(began) << "no upload began: " << ReadFile(dir / "killed run.out") << DriverLogs(state);
    std::this_thread::sleep_for(kKillAfter);
    ASSERT_TRUE(child.Kill()) << "the run ended before it was killed"
                              << ReadFile(dir / "killed run.out") << DriverLogs(state);
    for (int i = 0; i < 200 && Temporaries().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // A run that found the temporary and left it for a later run, as its age
  // cannot be read by the server's clock: that is its one problem, a row
  // naming it, and nothing failed.
  void ExpectLeft(const DriverRun &run, const std::string &temporary) {
    EXPECT_EQ(run.Figure("failed"), 0) << run.output;
    EXPECT_EQ(run.Figure("problems"), 1) << run.output;
    const std::vector<std::string> rows = run.LinesHolding(temporary);
    ASSERT_EQ(rows.size(), 1u) << run.output;
    EXPECT_EQ(rows[0].rfind(std::string("/sub/") + temporary +
                                " : A temporary file of ours is left for a later run : its age "
                                "cannot be read by the server's clock",
                            0),
              0u)
        << rows[0];
  }

  // The one note the history keeps, a "seen%" one of the folder: what it
  // holds (at -1 when there is no such note).
  SeenNote OnlySeenNote(const std::string &log) {
    SeenNote seen;
    const auto notes = LeftoverNotes(state);
    EXPECT_EQ(notes.size(), 1u) << "the temporary seen is noted" << log;
    if (notes.size() != 1u) return seen;
    EXPECT_EQ(notes[0].first, "/sub");
    EXPECT_TRUE(ReadSeenNote(notes[0].second, &seen)) << notes[0].second;
    return seen;
  }

  FakeFtpServer server;
  TempDir dir;
  const std::string src = dir / "src";
  const std::string state = dir / "state";
};

TEST_P(UnclockedTemporary, GoesOnceSeenTheSameSizeTheStaleLimitLaterByThisMachinesClock) {
  const Case &c = GetParam();
  WriteFile(src + "/keep.txt", "kept", 1600000000);
  WriteFile(src + "/sub/keep.txt", "kept below", 1600000100);
  DriverRun first = Run();
  ASSERT_TRUE(first.Ok()) << first.output;

  // Killed while the new file's bytes are on the way: nothing could note
  // the attempt, and part of it stays on the server.
  WriteGenerated(src + "/sub/new.bin", kNewFileSize);
  KillInUpload();
  if (HasFatalFailure()) return;
  const auto left = Temporaries();
  ASSERT_EQ(left.size(), 1u) << "the killed upload's temporary";
  const std::string temporary = left[0].first;
  const int64_t size = left[0].second;
  if (c.busy) {
    FakeFtpServer::Fault noWord;
    noWord.matches = [temporary](const std::string &line) {
      return line.rfind("MDTM", 0) == 0 && LastName(line.substr(5)) == temporary;
    };
    noWord.reply = "421 Too many connections, try again later.";
    server.AddFault(noWord);
  }
  ASSERT_GT(size, 0);
  ASSERT_LT(size, static_cast<int64_t>(kNewFileSize));
  EXPECT_TRUE(LeftoverNotes(state).empty()) << "the killed run noted its attempt";
  EXPECT_EQ(RememberedFolders(state), std::vector<std::string>{"/sub"}) << "the killed run's mark";

  // The next run sees it, and cannot tell its age: it stays, noted with its
  // size by this machine's clock, and the run says so.
  if (!c.sourceKept) std::filesystem::remove(src + "/sub/new.bin");
  const int64_t secondStart = Now();
  DriverRun second = Run();
  const int64_t secondEnd = Now();
  if (c.busy) server.ClearFaults();
  ExpectLeft(second, temporary);
  EXPECT_EQ(second.Copied(), c.sourceKept ? 1 : 0) << second.output;
  if (c.sourceKept) EXPECT_TRUE(server.FileBytes("/dest/sub/new.bin") == ReadFile(src + "/sub/new.bin"));
  ASSERT_EQ(Temporaries(), left) << "first seen: it stays" << second.output;
  SeenNote seen = OnlySeenNote(second.output);
  EXPECT_EQ(seen.size, size);
  EXPECT_EQ(LastName(seen.temporary), temporary);
  EXPECT_GE(seen.at, secondStart);
  EXPECT_LE(seen.at, secondEnd);

  if (c.grows) {
    // Another client's upload writes on: seen bigger, it stays, its time
    // starting again.
    const std::string path = kFolder + ("/" + temporary);
    const std::string grown = server.FileBytes(path) + std::string(64 << 10, 'g');
    server.PutFile(path, grown, Now());
    const int64_t thirdStart = Now();
    DriverRun third;
    {
      StaleAtOnce later;
      third = Run();
    }
    const int64_t thirdEnd = Now();
    ExpectLeft(third, temporary);
    EXPECT_EQ(third.Copied(), 0) << third.output;
    const std::vector<std::pair<std::string, int64_t>> kept{{temporary, static_cast<int64_t>(grown.size())}};
    EXPECT_EQ(Temporaries(), kept) << "a growing temporary stays" << third.output;
    seen = OnlySeenNote(third.output);
    EXPECT_EQ(seen.size, static_cast<int64_t>(grown.size()));
    EXPECT_EQ(LastName(seen.temporary), temporary);
    EXPECT_GE(seen.at, thirdStart);
    EXPECT_LE(seen.at, thirdEnd);
  }

  // The stale limit later, the same size: it goes, and so does its note.
  DriverRun stale;
  {
    StaleAtOnce later;
    stale = Run();
  }
  ASSERT_TRUE(stale.Ok()) << stale.output;
  EXPECT_EQ(stale.Copied(), 0) << stale.output;
  EXPECT_TRUE(Temporaries().empty()) << "the stale temporary stays for good" << stale.output;
  EXPECT_TRUE(LeftoverNotes(state).empty());
  EXPECT_TRUE(RememberedFolders(state).empty());

  DriverRun last = Run();
  ASSERT_TRUE(last.Ok()) << last.output;
  EXPECT_EQ(last.Copied(), 0) << last.output;
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_TRUE(LeftoverNotes(state).empty());
  if (c.sourceKept) EXPECT_TRUE(server.FileBytes("/dest/sub/new.bin") == ReadFile(src + "/sub/new.bin"));
  EXPECT_TRUE(server.FileBytes("/dest/sub/keep.txt") == "kept below");
}

const Case kCases[] = {
    {"SourceKept", true, false},
    {"SourceDeleted", false, false},
    {"SourceKeptGrowing", true, true},
    {"SourceDeletedGrowing", false, true},
    {"BusySourceKept", true, false, true},
    {"BusySourceDeletedGrowing", false, true, true},
};

INSTANTIATE_TEST_SUITE_P(Ftp, UnclockedTemporary, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
