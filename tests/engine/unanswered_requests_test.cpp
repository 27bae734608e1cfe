// Requests the server leaves without its word on a name or folder: a 421
// reply (as a server that lets one user in at a time gives), or a reply
// held past the wait for it. Such an answer never stands for "no such
// file", "nothing of ours there" or "nothing to say": the request is asked
// again, and what still gets no word is a row with the reason. Through the
// real loader and engine: a folder listed for what an earlier run left
// there, and the look-up of a name before a file is written onto it, on
// the in-process fake FTP server (421 on the commands a test picks; a
// write onto a name stored under it with a number added); and the check
// of where a link leads, on vsftpd behind a relay that holds that reply.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/history/file_db.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/engine/leftover_runs.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/fileservers/link_tree.h"
#include "tests/kit/relay/ftp_reply_cut.h"
#include "tests/kit/relay/tcp_relay.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

constexpr char kFtpIds[] = "ftp;ftps;ad_ftp";
constexpr char kBusy[] = "421 1 users (the maximum) are already logged in, sorry";

// The pauses between asking again taken as passed, and a reply waited for
// two seconds, while it lives.
class QuickWaits {
 public:
  QuickWaits() {
    setenv("QF_FTP_WAIT_SCALE", "0", 1);
    setenv("QF_FTP_REPLY_WAIT_SECONDS", "2", 1);
  }
  ~QuickWaits() {
    unsetenv("QF_FTP_WAIT_SCALE");
    unsetenv("QF_FTP_REPLY_WAIT_SECONDS");
  }
};

// A fault answering `reply` to the command lines that begin with `verb`
// and hold `about`, after `skip` of them, `count` times (-1: all).
FakeFtpServer::Fault Answer(const std::string &verb, const std::string &about,
                            const std::string &reply, int skip = 0, int count = -1) {
  FakeFtpServer::Fault fault;
  fault.matches = [verb, about](const std::string &line) {
    return line.rfind(verb, 0) == 0 && line.find(about) != std::string::npos;
  };
  fault.reply = reply;
  fault.skip = skip;
  fault.count = count;
  return fault;
}

class Unanswered : public ::testing::Test, protected LeftoverRuns {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadPlugins());
    ftp = registry.Find(kFtpIds);
    ASSERT_NE(ftp, nullptr);
    MakeFolder(src);
  }

  std::shared_ptr<_SYNCOBJ> Profile(const std::string &url, const std::string &target) {
    return MakeProfile(pebblefold, ftp,
                       "{\"name\":\"unanswered\",\"from\":" + SideJson("pebblefold", src) +
                           ",\"to\":" + SideJson(kFtpIds, target, "", FtpAuth(url, "tester", "secret")) +
                           ",\"strategy\":{\"burst\":false,\"thread\":1},\"time\":{\"type\":"
                           "\"manual\"}}");
  }

  // A server storing a write onto a name under that name with a number
  // added, whose folder "/dest" refuses renames.
  static std::unique_ptr<FakeFtpServer> NumberingServer() {
    FakeFtpServer::Options options;
    options.numberWritesOnto = true;
    auto server = std::make_unique<FakeFtpServer>(options);
    server->PutFolder("/dest");
    server->AddFault(Answer("RNFR", "", "550 Renames are not allowed here"));
    return server;
  }

  // Runs a download from `folder` of the FTP server signed in to with
  // `auth` into `local` with `threads` workers, under a guard that stops a
  // run that never ends; true when it ran and was not stopped, with its
  // rows by path in *said.
  bool Download(const std::string &auth, const std::string &folder, const std::string &local, int threads,
                std::map<std::string, std::string> *said) {
    const auto profile = MakeProfile(
        ftp, pebblefold,
        "{\"name\":\"download\",\"from\":" + SideJson(kFtpIds, folder, "", auth) +
            ",\"to\":" + SideJson("pebblefold", local) + ",\"strategy\":{\"burst\":false,\"thread\":" +
            std::to_string(threads) + "},\"time\":{\"type\":\"manual\"}}");
    RowRecorder rows;
    const RunResult run = RunGuarded(profile, window, services, &rows, local, 6);
    *said = rows.ByPath();
    return run.run == 0 && !run.outcome.stopped;
  }

  QuickWaits quick;
  Protocol *ftp = nullptr;
};

// A temporary of ours that a killed run left in "sub", whose folder the
// history remembers: its listing for it answered 421 once is asked again
// (the temporary goes); answered 421 every time, the folder is a row of
// the run with the server's words, and stays remembered.
TEST_F(Unanswered, AFolderListedForALeftoverIsAskedAgainAndElseARow) {
  for (const int busy : {1, -1}) {
    SCOPED_TRACE(busy == 1 ? "one busy answer" : "busy every time");
    FakeFtpServer server;
    server.PutFolder("/dest");
    WriteFile(src + "/top.txt", "top", 1600000000);
    WriteFile(src + "/sub/f.txt", "eff", 1600000000);
    const auto profile = Profile(server.Url(), "/dest");
    RunOk(profile, 2);
    // As a killed run leaves it, long ago.
    const std::string temporary = "/dest/sub/" + ftp::TemporaryName("f.txt");
    server.PutFile(temporary, "part of f", static_cast<int64_t>(time(nullptr)) - 600);
    {
      FileDB db(profile->guid.c_str());
      ASSERT_TRUE(db.AddLeftoverFolder("/sub"));
    }
    server.AddFault(Answer("MLSD", "dest/sub", kBusy, 0, busy));
    RowRecorder rows;
    const RunResult run = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(run.run, 0);
    const std::map<std::string, std::string> said = rows.ByPath();
    if (busy == 1) {
      EXPECT_FALSE(server.HasFile(temporary)) << "the leftover stays: " << log.Text();
      EXPECT_TRUE(said.empty()) << said.begin()->first << " : " << said.begin()->second;
      EXPECT_TRUE(run.outcome.Success());
      EXPECT_TRUE(Remembered(*profile).empty());
      continue;
    }
    EXPECT_TRUE(server.HasFile(temporary));
    ASSERT_EQ(said.size(), 1u) << log.Text();
    EXPECT_EQ(said.begin()->first, "/sub");
    EXPECT_NE(said.begin()->second.find("Could not be checked for files of ours"), std::string::npos)
        << said.begin()->second;
    EXPECT_NE(said.begin()->second.find("421"), std::string::npos) << said.begin()->second;
    EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/sub"});
  }
}

// A folder that refuses renames on a server storing a write onto a name
// under it with a number added: the look-up of the name before the write
// answered 421 is no name that is not there. Asked again until the server
// answers, the write goes nowhere meanwhile; once it goes, the copy the
// server made of it is ours by its bytes and removed, and the name, which
// keeps its old bytes, is a row of the run: no file is said copied that
// its name does not hold, and no numbered copy of ours piles up.
TEST_F(Unanswered, ANameWhoseLookUpGetsNoAnswerIsNoNameThatIsNotThere) {
  const std::unique_ptr<FakeFtpServer> numbering = NumberingServer();
  FakeFtpServer &server = *numbering;
  const std::string old = "two two";
  WriteFile(src + "/f2.txt", old, 1600000000);
  const auto profile = Profile(server.Url(), "/dest");
  RunOk(profile, 1);
  ASSERT_EQ(server.FileBytes("/dest/f2.txt"), old);

  // The same size, new bytes; the name's look-ups of the next write onto
  // it answered 421 (the first look-up, at the refused rename, is served).
  WriteFile(src + "/f2.txt", "TWO TWO", 1600000500);
  server.AddFault(Answer("MDTM", "f2.txt", kBusy, 1, 3));
  RowRecorder rows;
  const RunResult run = RunEngine(profile, window, services, &rows);
  ASSERT_EQ(run.run, 0);
  EXPECT_EQ(server.FileBytes("/dest/f2.txt"), old);
  const std::map<std::string, std::string> said = rows.ByPath();
  ASSERT_EQ(said.count("/f2.txt"), 1u) << "f2.txt holds its old bytes, and no row says so: "
                                       << log.Text();
  EXPECT_EQ(said.size(), 1u) << said.begin()->first << " : " << said.begin()->second;
  EXPECT_NE(said.at("/f2.txt").find("under a name of its own"), std::string::npos)
      << said.at("/f2.txt");
  EXPECT_EQ(run.outcome.failed, 1u);
  EXPECT_EQ(server.Names("/dest"), std::vector<std::string>{"f2.txt"})
      << "a numbered copy of ours stays: " << log.Text();
}

// A write onto a name on a server storing such a write under the name
// with a number added, in a folder that refuses renames: the listing of
// the folder after the write, which would show that copy, is answered 421
// every time it is asked. That is no "nothing new there": the copy is
// looked for again by the next try, found by its bytes and removed, and
// the name, which keeps its old bytes, is the row of the run.
TEST_F(Unanswered, AListingAfterAWriteWithoutAnAnswerLeavesItsCopyToBeLookedFor) {
  const std::unique_ptr<FakeFtpServer> numbering = NumberingServer();
  FakeFtpServer &server = *numbering;
  const std::string old = "two two";
  WriteFile(src + "/f2.txt", old, 1600000000);
  const auto profile = Profile(server.Url(), "/dest");
  RunOk(profile, 1);

  WriteFile(src + "/f2.txt", "TWO TWO", 1600000500);
  // The three listings of the folder asked once the write onto the name
  // is in are answered 421.
  auto written = std::make_shared<bool>(false);
  auto answered = std::make_shared<int>(0);
  FakeFtpServer::Fault busy;
  busy.matches = [written, answered](const std::string &line) {
    if (line == "STOR dest/f2.txt") *written = true;
    const bool listing = *written && line.rfind("MLSD dest", 0) == 0;
    if (listing) ++*answered;
    return listing;
  };
  busy.reply = kBusy;
  busy.count = 3;
  server.AddFault(busy);
  RowRecorder rows;
  ASSERT_EQ(RunEngine(profile, window, services, &rows).run, 0);
  EXPECT_EQ(*answered, 3) << "the listings after the write were not answered 421";
  EXPECT_EQ(server.FileBytes("/dest/f2.txt"), old);
  EXPECT_EQ(server.Names("/dest"), std::vector<std::string>{"f2.txt"})
      << "the copy the server made stays: " << log.Text();
  const std::map<std::string, std::string> said = rows.ByPath();
  ASSERT_EQ(said.size(), 1u) << log.Text();
  EXPECT_EQ(said.begin()->first, "/f2.txt");
}

// A write onto a name on a server storing such a write under the name
// with a number added (what came before a cut too), in a folder that
// refuses renames: every write onto the name is cut after its first
// bytes, by which time all of a small file has come and only a part of a
// large one. Which file the cut write reached is the server's word alone:
// the name shows its old file still, so that file is kept whole (never
// removed as a part of ours); a whole copy holding our bytes is ours and
// goes, a part is named in a row of the run, and of a later run while it
// stays.
TEST_F(Unanswered, ACutWriteOntoANumberedNameKeepsItsFileAndSaysWhatCame) {
  for (const size_t size : {size_t{50000}, size_t{2} << 20}) {
    SCOPED_TRACE(size == 50000 ? "all of it came" : "a part came");
    const std::unique_ptr<FakeFtpServer> numbering = NumberingServer();
    FakeFtpServer &server = *numbering;
    const std::string old(size, 'o');
    WriteFile(src + "/f.txt", old, 1600000000);
    const auto profile = Profile(server.Url(), "/dest");
    RunOk(profile, 1);
    ASSERT_EQ(server.FileBytes("/dest/f.txt"), std::string(old));

    WriteFile(src + "/f.txt", std::string(size, 'n'), 1600000500);
    FakeFtpServer::Fault cut;
    cut.matches = [](const std::string &line) { return line == "STOR dest/f.txt"; };
    cut.dataBytes = 20000;
    server.AddFault(cut);
    for (int run = 2; run <= 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      RowRecorder rows;
      ASSERT_EQ(RunEngine(profile, window, services, &rows).run, 0);
      const std::map<std::string, std::string> said = rows.ByPath();
      EXPECT_TRUE(server.HasFile("/dest/f.txt") && server.FileBytes("/dest/f.txt") == old)
          << "f.txt does not hold its old file whole: " << log.Text();
      EXPECT_EQ(said.count("/f.txt"), 1u) << log.Text();
      std::string reasons;
      for (const auto &[path, reason] : said) {
        EXPECT_EQ(path, "/f.txt") << reason;
        reasons += reason + "\n";
      }
      std::printf("run %d rows:\n%s", run, reasons.c_str());
      const std::vector<std::string> names = server.Names("/dest");
      if (size > 50000) EXPECT_EQ(names.size(), 2u) << "no part came before the cut";
      for (const std::string &name : names)
        if (name != "f.txt")
          EXPECT_NE(reasons.find("\"" + name + "\""), std::string::npos)
              << name << " stays and no row names it: " << reasons << log.Text();
    }
  }
}

// A link to a folder on vsftpd, reached through a relay that leaves the
// reply to the change into the link unanswered: asked again, the link
// comes down as the folder it leads to (neither left out nor taken for a
// loop); left unanswered every time, it is a row that says the server gave
// no answer, and nothing is made for it.
TEST_F(Unanswered, ALinkCheckWithoutAnAnswerIsAskedAgainAndElseARow) {
  if (!RunningAsRoot()) GTEST_SKIP() << "vsftpd is started as root only";
  VsftpdServer *vsftpd = SharedVsftpd();
  ASSERT_NE(vsftpd, nullptr);
  const std::string folder = "/" + NewGuid().substr(1, 8);
  const std::string disk = vsftpd->home() + folder;
  MakeFolder(disk);
  std::string error;
  ASSERT_TRUE(PutLinkTree(disk, FileAndFolderLinks(), vsftpd->account(), &error)) << error;
  for (const int held : {1, 1000}) {
    SCOPED_TRACE(held == 1 ? "held once" : "held every time");
    RelayThread relay(0, vsftpd->port(),
                      HoldFtpReply([](const std::string &verb,
                                      const std::string &argument) { return verb == "CWD" && argument == "dlink"; },
                                   held));
    const std::string local = dir / (held == 1 ? "once" : "always");
    MakeFolder(local);
    std::string url = vsftpd->Url();
    const std::string port = ":" + std::to_string(vsftpd->port());
    url.replace(url.find(port), port.size(), ":" + std::to_string(relay.Port()));
    std::map<std::string, std::string> said;
    ASSERT_TRUE(Download(FtpAuth(url, vsftpd->account().name, vsftpd->account().password), folder, local,
                         2, &said));
    std::map<std::string, std::string> copied = FileAndFolderLinks().copied;
    if (held == 1) {
      EXPECT_TRUE(said.empty()) << said.begin()->first << " : " << said.begin()->second;
      EXPECT_EQ(Held(local), copied) << log.Text();
      continue;
    }
    ASSERT_EQ(said.size(), 1u) << log.Text();
    EXPECT_EQ(said.begin()->first, "/dlink");
    EXPECT_NE(said.begin()->second.find("gave no answer"), std::string::npos) << said.begin()->second;
    EXPECT_EQ(said.begin()->second.find("leads back"), std::string::npos) << said.begin()->second;
    copied.erase("dlink/");
    copied.erase("dlink/c.txt");
    EXPECT_EQ(Held(local), copied);
  }
}

// A folder that lists as the one above it, on a server that answers 421 to
// every listing from some depth of the way down: whether it leads back
// cannot be told, so it is one row that says why (neither taken for a link
// back nor walked as a plain folder on a guess); the rest comes down.
TEST_F(Unanswered, AFolderWhoseWayDownGetsNoAnswerIsUntoldNotJudged) {
  FakeFtpServer server;
  // A chain of one name four deep, every level alike but the last.
  std::string level = "/src";
  for (int depth = 0; depth <= 4; ++depth) {
    server.PutFolder(level);
    server.PutFile(level + "/f.txt", "eff", 1600000000);
    level += "/a";
  }
  FakeFtpServer::Fault busy;
  busy.matches = [](const std::string &line) {
    return line.find("a/a/a/a") != std::string::npos || line.rfind("CWD a", 0) == 0;
  };
  busy.reply = kBusy;
  busy.count = -1;
  server.AddFault(busy);
  const std::string local = dir / "untold";
  MakeFolder(local);
  std::map<std::string, std::string> said;
  ASSERT_TRUE(Download(FtpAuth(server.Url(), "tester", "secret"), "/src", local, 1, &said));
  ASSERT_EQ(said.size(), 1u) << log.Text();
  EXPECT_EQ(said.begin()->first, "/a");
  EXPECT_NE(said.begin()->second.find("cannot be told"), std::string::npos) << said.begin()->second;
  EXPECT_NE(said.begin()->second.find("421"), std::string::npos) << said.begin()->second;
  EXPECT_EQ(Held(local), (std::map<std::string, std::string>{{"f.txt", "eff"}}));
}

}  // namespace
