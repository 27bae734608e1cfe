// The folder the ftp plug-in makes for a moment to see how a server stores
// a name of an odd shape (blanks at its start or end) never outlives the
// run that made it, or, where that run was killed, the next run of its
// profile; no run hands it on as an item of the user's; and where no folder
// lets it go, one at most stays, said by every run. Whole runs of the
// benchmark driver (the program's loader, runner, engine and plug-ins):
// - proftpd, in a folder that refuses RMD (and DELE): an upload of a name
//   ending in a blank leaves nothing of ours there, run after run, and a
//   download of the folder brings down the user's files only;
// - pure-ftpd as it ships, a run killed right after it made the folder
//   (stored there as "qf-name-probe-<hex>_"): a download of the folder does
//   not bring it down, another profile's run leaves it (its own only are
//   ours), and the next run of the killed run's profile removes it;
// - proftpd refusing every removal, the login folder's too, a run killed
//   right after it made the folder, then runs that each need the check:
//   the one folder of ours stays alone, each run says it in a row with the
//   server's reply to its removal, and the name needing the check is a row
//   with its reason.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plugins/ftp/temporary_names.h"
#include "tests/engine/child_sync.h"
#include "tests/engine/driver_runs.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

constexpr const char kFtpIds[] = "ftp;ftps;ad_ftp";

// The folders of ours (in any form) anywhere below `root` on disk.
std::vector<std::string> ProbesBelow(const std::string &root) {
  std::vector<std::string> found;
  std::error_code none;
  for (auto it = std::filesystem::recursive_directory_iterator(root, none);
       it != std::filesystem::recursive_directory_iterator(); it.increment(none)) {
    const std::string name = it->path().filename().string();
    if (name.find("qf-name-probe-") != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

class NameProbeLeftover : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the FTP servers are started as root only";
  }

  // A run of the driver, one history per `state` name, from `from` to `to`
  // (a local folder, or a side document of the ftp plug-in).
  std::vector<std::string> Words(const std::string &state, const std::string &src,
                                 const std::string &fromSide, const std::string &dst,
                                 const std::string &toSide) {
    std::vector<std::string> words{QF_BENCH_PATH};
    if (fromSide.empty()) words.insert(words.end(), {"--src", src});
    else words.insert(words.end(), {"--from", "ftp", "--from-side", fromSide});
    if (toSide.empty()) words.insert(words.end(), {"--dst", dst});
    else words.insert(words.end(), {"--to", "ftp", "--to-side", toSide});
    words.insert(words.end(), {"--workers", "2", "--state", dir / (state + " state"), "--plugins",
                               qgetenv("QF_BIN_DIR").toStdString()});
    return words;
  }
  // Runs to the end: what it printed, and whether it exited with 0 (a run
  // with a row does not).
  std::string Run(const std::vector<std::string> &words, bool *exited) {
    const std::string output = dir / "run.out";
    ChildSync child(words, output);
    *exited = child.Wait();
    return ReadFile(output);
  }
  // Runs the driver over `state` uploading `src` to `side` until one is
  // killed as soon as a folder of ours shows in `there` on the server's
  // disk and one stays there (tried again until then): the folders of ours
  // there.
  std::vector<std::string> KillOnceAProbeIsMade(const std::string &state, const std::string &src,
                                                const std::string &side,
                                                const std::string &there) {
    std::vector<std::string> left;
    for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
      const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      EXPECT_GE(watch, 0);
      if (watch < 0) return left;
      EXPECT_GE(inotify_add_watch(watch, there.c_str(), IN_CREATE | IN_ONLYDIR), 0);
      ChildSync child(Words(state, src, "", "", side), dir / "killed.out");
      EXPECT_TRUE(child.Started());
      bool made = false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!made && std::chrono::steady_clock::now() < end && child.Running()) {
        pollfd fd{watch, POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
          const auto *event = reinterpret_cast<const inotify_event *>(events + at);
          if (event->len && std::string(event->name).find("qf-name-probe-") != std::string::npos)
            made = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (made) child.Kill();
      close(watch);
      EXPECT_TRUE(made) << "no folder of ours was made: " << ReadFile(dir / "killed.out");
      if (!made) return left;
      left = ProbesBelow(there);
    }
    return left;
  }
  std::string SideFile(const std::string &name, FtpServerBase *server, const std::string &root) {
    const std::string path = dir / name;
    std::ofstream(path) << SideJson(kFtpIds, root, "",
                                    FtpAuth(server->Url(), server->account().name,
                                            server->account().password));
    return path;
  }

  // A fresh target folder on `server`, the account's: its path there.
  std::string NewTarget(FtpServerBase *server) {
    const std::string target = "/" + NewGuid().substr(1, 8);
    MakeFolder(server->home() + target);
    EXPECT_TRUE(GiveToAccount(server->home() + target, server->account()));
    return target;
  }
  // The run said the folder of ours marked `mark` in one row, with the
  // reply to that folder's own removal (which names it).
  static void ExpectSaidWithItsOwnReply(const DriverRun &done, const std::string &mark) {
    std::vector<std::string> ours;
    for (const std::string &line : done.LinesHolding("could not be removed"))
      if (line.find("qf-name-probe-") != std::string::npos) ours.push_back(line);
    ASSERT_EQ(1u, ours.size()) << done.printed;
    const size_t reply = ours[0].find(" : 550 ");
    ASSERT_NE(std::string::npos, reply) << ours[0];
    EXPECT_NE(std::string::npos, ours[0].find(mark)) << ours[0];
    EXPECT_NE(std::string::npos, ours[0].find(mark, reply)) << "another item's reply: " << ours[0];
  }

  TempDir dir;
};

// An upload of "tail.txt " (which makes the folder " qf-name-probe-<hex> "
// beside it) into a folder where the server refuses RMD: both files are
// copied, and nothing of ours stays there; a download of the folder brings
// down the two files alone.
TEST_F(NameProbeLeftover, NoneStaysWhereTheFolderRefusesItsRemoval) {
  ProftpdServer *server = SharedProftpd();
  ASSERT_NE(server, nullptr);
  const std::string target = server->noRemoveFolder() + "/" + NewGuid().substr(1, 8);
  const std::string disk = server->home() + target;
  MakeFolder(disk);
  ASSERT_TRUE(GiveToAccount(disk, server->account()));
  const std::string src = dir / "src";
  const std::map<std::string, std::string> files = {{"tail.txt ", "ends in a blank"},
                                                    {"plain.txt", "plain"}};
  WriteFiles(src, files);
  const std::string side = SideFile("side.json", server, target);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("upload run " + std::to_string(run));
    bool exited = false;
    const std::string output = Run(Words("up", src, "", "", side), &exited);
    ASSERT_TRUE(exited) << output;
    EXPECT_NE(std::string::npos, output.find(" ok=1")) << output;
    EXPECT_EQ(std::vector<std::string>(), ProbesBelow(server->home() + server->noRemoveFolder()));
    EXPECT_EQ(std::vector<std::string>(), ProbesBelow(server->home()));
  }
  EXPECT_EQ(files, Held(disk));
  const std::string down = dir / "down";
  MakeFolder(down);
  bool exited = false;
  const std::string output = Run(Words("down", "", side, down, ""), &exited);
  ASSERT_TRUE(exited) << output;
  EXPECT_EQ(files, Held(down)) << "nothing of ours comes down";
}

// A run uploading "tail.txt " to pure-ftpd (which makes "qf-name-probe-<hex> "
// beside it, stored with "_" for the blank) is killed as soon as the folder
// of ours shows on the server's disk (tried again until one stays). A
// run of another profile leaves it, however old (nothing shows it made it),
// and a download of the folder does not bring it down; the next run of the
// killed run's own profile removes it, and the next download still brings
// nothing of ours.
TEST_F(NameProbeLeftover, AKilledRunsFolderNeverComesDownAndGoesWithItsProfilesNextRun) {
  PureFtpdServer *server = SharedPureFtpd();
  ASSERT_NE(server, nullptr);
  const std::string home = server->home();
  const std::string target = NewTarget(server);
  const std::string src = dir / "src";
  WriteFiles(src, {{"tail.txt ", "ends in a blank"}, {"plain.txt", "plain"}});
  const std::string up = SideFile("up.json", server, target);
  const std::string there = home + target;

  const std::vector<std::string> left = KillOnceAProbeIsMade("up", src, up, there);
  ASSERT_EQ(1u, left.size()) << "no killed run left its folder";
  const std::string leftName = std::filesystem::path(left[0]).filename().string();
  EXPECT_TRUE(ftp::IsNameProbeForm(leftName)) << leftName;

  auto expectNoneComesDown = [&](const std::string &name) {
    const std::string down = dir / name;
    MakeFolder(down);
    bool exited = false;
    const std::string output = Run(Words(name, "", up, down, ""), &exited);
    ASSERT_TRUE(exited) << output;
    EXPECT_EQ(std::vector<std::string>(), ProbesBelow(down)) << "ours came down as the user's";
    EXPECT_TRUE(std::filesystem::exists(down + "/plain.txt")) << output;
  };
  // Two days back: however old, another profile's run has no word that it
  // is ours. "tail.txt " is a row on every run, with its reason.
  const time_t when = time(nullptr) - 2 * 86400;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, left[0].c_str(), times, 0));
  bool exited = false;
  std::string output = Run(Words("other", src, "", "", up), &exited);
  ASSERT_NE(std::string::npos, output.find("copied=")) << output;
  EXPECT_EQ(left, ProbesBelow(there)) << "taken away by a run that did not make it";
  expectNoneComesDown("down1");

  output = Run(Words("up", src, "", "", up), &exited);
  ASSERT_NE(std::string::npos, output.find("copied=")) << output;
  EXPECT_EQ(std::vector<std::string>(), ProbesBelow(there)) << "the killed run's folder stays";
  expectNoneComesDown("down2");
}

// proftpd refusing DELE, RMD and XRMD over the whole tree, started once for
// the program: null (with *error) when it cannot start.
RemovalRefusingProftpdServer *RefusingEverywhere(std::string *error) {
  static std::unique_ptr<RemovalRefusingProftpdServer> server;
  static std::string startError;
  static bool tried = false;
  if (!tried) {
    tried = true;
    server = std::make_unique<RemovalRefusingProftpdServer>();
    if (!server->Start(&startError)) server.reset();
  }
  *error = startError;
  return server.get();
}

// proftpd refusing DELE, RMD and XRMD over the whole tree. A run uploading
// "tail.txt " (proftpd keeps the blank) is killed as soon as its folder of
// ours shows; then three runs each upload a changed "tail.txt ". One folder
// of ours stays on the server, no more; each run says it in a row that
// quotes the server's reply to that folder's own removal, and "tail.txt "
// is a row saying why it is not written.
TEST_F(NameProbeLeftover, AtMostOneStaysWhereNoFolderLetsItsRemoval) {
  std::string error;
  RemovalRefusingProftpdServer *server = RefusingEverywhere(&error);
  ASSERT_NE(server, nullptr) << error;
  const std::string home = server->home();
  const std::string target = NewTarget(server);
  const std::string src = dir / "src";
  WriteFiles(src, {{"tail.txt ", "ends in a blank"}, {"plain.txt", "plain"}});
  const std::string up = SideFile("up.json", server, target);
  const std::string there = home + target;
  const std::string state = dir / "up state";

  const std::vector<std::string> left = KillOnceAProbeIsMade("up", src, up, there);
  ASSERT_EQ(1u, left.size()) << "no killed run left its folder";
  ASSERT_EQ(left, ProbesBelow(home));
  const std::string mark = ftp::NameProbeMark(std::filesystem::path(left[0]).filename().string());

  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WriteFile(src + "/tail.txt ", "changed " + std::to_string(run), 1600000000 + run);
    const DriverRun done = RunDriver(Words("up", src, "", "", up), dir / "run.out", state);
    ASSERT_NE(std::string::npos, done.printed.find("copied=")) << done.output;
    EXPECT_EQ(left, ProbesBelow(home)) << "more than one folder of ours stays";
    ExpectSaidWithItsOwnReply(done, mark);
    // The name needing the check: a row with its reason.
    const std::vector<std::string> tail = done.LinesHolding("tail.txt ");
    ASSERT_EQ(1u, tail.size()) << done.printed;
    EXPECT_NE(std::string::npos, tail[0].find("no other is made")) << tail[0];
  }
}

// The same server; the name needing the check is a folder's ("deep/sub "),
// made while the run walks the tree rather than by an upload, in a folder
// the run makes too (so no listing of it follows). The folder of ours that
// stays is said by the very run that made it, with the reply to its own
// removal, and by the two runs after it; no second one is made, and the
// user's files stay whole.
TEST_F(NameProbeLeftover, AFolderMadeByTheWalkSaysTheCheckThatStaysInItsOwnRun) {
  std::string error;
  RemovalRefusingProftpdServer *server = RefusingEverywhere(&error);
  ASSERT_NE(server, nullptr) << error;
  const std::string home = server->home();
  const std::string target = NewTarget(server);
  const std::string src = dir / "walk src";
  WriteFiles(src, {{"deep/sub /in.txt", "in a folder ending in a blank"}, {"plain.txt", "plain"}});
  const std::string up = SideFile("walk.json", server, target);
  const std::string state = dir / "walk state";
  std::vector<std::string> first;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const DriverRun done = RunDriver(Words("walk", src, "", "", up), dir / "walk.out", state);
    ASSERT_NE(std::string::npos, done.printed.find("copied=")) << done.output;
    const std::vector<std::string> left = ProbesBelow(home + target);
    if (run == 1) first = left;
    ASSERT_EQ(1u, left.size()) << done.printed;
    EXPECT_EQ(first, left) << "another folder of ours was made";
    ExpectSaidWithItsOwnReply(done, ftp::NameProbeMark(std::filesystem::path(left[0]).filename().string()));
    for (const std::string &probe : ProbesBelow(home))
      EXPECT_NE(std::filesystem::path(home), std::filesystem::path(probe).parent_path())
          << "one of ours stands in the login folder: " << probe;
    // The user's files, whole, run after run.
    EXPECT_EQ("in a folder ending in a blank", ReadFile(home + target + "/deep/sub /in.txt"));
    EXPECT_EQ("plain", ReadFile(home + target + "/plain.txt"));
  }
}

}  // namespace
