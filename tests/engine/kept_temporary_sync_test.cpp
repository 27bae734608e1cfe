// A temporary of ours in a folder that refuses its removal, end to end: a
// run of the program (the benchmark driver as a child: loader, runner,
// engine and plug-ins, one history kept between its runs) uploading a new
// file into a sub-folder is killed once part of it is on the server, so
// nothing cleans up after it; the file's source goes, and the sub-folder is
// made read-only on the server. Every later run while it stays so says it:
// a report row naming the temporary in its folder with the server's reason,
// counted as a problem; the runs after the first that tried pay one removal
// request for it, no more (no look at its age, no file of ours written to
// read the server's clock). The first run after the folder is writable
// again removes it, with no row, and the history forgets the folder.
//
// On the kit's OpenSSH (the folder chmod 555, the account not root:
// "Permission denied"), on the fake FTP server answering as GNU inetutils
// ftpd does in such a folder (DELE 550, STOR 553), and on the in-process
// DAV server answering DELETE 403 as nginx does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/killed_upload_runs.h"
#include "tests/engine/stale_at_once.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"

namespace {

using namespace killed_upload;

// The in-process FTP server. It stores what a STOR sent once its data
// connection ends: an upload is under way once its STOR came a moment ago
// (a killed run's then stays with the bytes that arrived).
class FakeFtpTarget final : public TargetServer {
 public:
  FakeFtpTarget() {
    server_.PutFolder(root_);
    pluginId = "ftp;ftps;ad_ftp";
    library = "ftp";
    target = root_;
    auth = FtpAuth(server_.Url(), "tester", "secret");
  }
  std::vector<std::pair<std::string, int64_t>> Temporaries(const std::string &folder) override {
    std::vector<std::pair<std::string, int64_t>> found;
    for (const std::string &name : server_.Names(root_ + folder))
      if (IsOurTemporary(name))
        found.emplace_back(name, static_cast<int64_t>(server_.FileBytes(root_ + folder + "/" + name).size()));
    return found;
  }
  bool UploadUnderWay(const std::string &) override {
    if (storeSeen_ == std::chrono::steady_clock::time_point()) {
      if (OursIn("STOR", "") == 0) return false;
      storeSeen_ = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - storeSeen_ > std::chrono::milliseconds(500);
  }
  void Age(const std::string &folder, const std::string &name) override {
    const std::string path = root_ + folder + "/" + name;
    server_.PutFile(path, server_.FileBytes(path), static_cast<int64_t>(time(nullptr)) - kAge);
  }
  std::string Bytes(const std::string &path) override { return server_.FileBytes(root_ + path); }
  // inetutils ftpd in a folder its account may not write: a DELE there is
  // answered 550, a STOR 553, each with the system's reason. The plug-in
  // names files by their names within the folder it entered, and only
  // that folder holds names of ours: those are refused.
  void RefuseChanges(const std::string &, bool refuse) override {
    server_.ClearFaults();
    if (!refuse) return;
    for (const auto &[verb, reply] : {std::make_pair(std::string("DELE"), std::string("550 Permission denied.")),
                                      std::make_pair(std::string("STOR"), std::string("553 Permission denied."))}) {
      FakeFtpServer::Fault refused;
      refused.matches = [verb = verb](const std::string &line) { return NamesOurs(line, verb, ""); };
      refused.reply = reply;
      server_.AddFault(refused);
    }
  }
  int RemovalsOf(const std::string &, const std::string &name) override { return OursIn("DELE", name); }
  int WritesInto(const std::string &) override { return OursIn("STOR", ""); }
  void ForgetRequests() override { server_.ClearCommands(); }

 private:
  // Whether the command line is `verb` of a name of ours (`name` when not
  // empty).
  static bool NamesOurs(const std::string &line, const std::string &verb, const std::string &name) {
    if (line.rfind(verb + " ", 0) != 0) return false;
    const std::string argument = line.substr(verb.size() + 1);
    const std::string last = argument.substr(argument.rfind('/') == std::string::npos ? 0 : argument.rfind('/') + 1);
    return IsOurTemporary(last) && (name.empty() || last == name);
  }
  int OursIn(const std::string &verb, const std::string &name) const {
    int count = 0;
    for (const std::string &line : server_.Commands()) count += NamesOurs(line, verb, name) ? 1 : 0;
    return count;
  }
  const std::string root_ = "/dest";  // the sync's target root
  FakeFtpServer server_;
  std::chrono::steady_clock::time_point storeSeen_;
};

struct Case {
  const char *name;
  enum Kind { kSftp, kFtp, kDav } kind;
  const char *serverReason;  // what the reason of the run's row holds
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class KeptTemporarySync : public ::testing::TestWithParam<Case>, protected DriverRuns {
 protected:
  void SetUp() override {
    const Case &c = GetParam();
    if (c.kind == Case::kSftp) {
      if (!RunningAsRoot()) GTEST_SKIP() << "sshd is started as root only";
      auto disk = std::make_unique<DiskServer>(true, dir);
      ASSERT_TRUE(disk->Started()) << "the server did not start";
      server = std::move(disk);
    } else if (c.kind == Case::kFtp) {
      server = std::make_unique<FakeFtpTarget>();
    } else {
      server = std::make_unique<InPlaceDavServer>();
    }
    WriteSides();
  }

  // A run while the folder refuses: its row for the temporary, with the
  // server's reason, is the run's one problem; the temporary stays, and
  // the history keeps the folder with a note of it.
  void ExpectRow(const DriverRun &run, const std::string &row) {
    const std::vector<std::string> rows = run.LinesHolding(name_);
    ASSERT_EQ(rows.size(), 1u) << "one row for the temporary: " << run.printed << run.log;
    EXPECT_EQ(rows[0].rfind(row, 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find(GetParam().serverReason, row.size()), std::string::npos) << rows[0];
    EXPECT_EQ(run.Figure("problems"), 1) << run.printed;
    EXPECT_EQ(run.Figure("failed"), 0) << run.printed;
    EXPECT_NE(run.printed.find(" ok=0"), std::string::npos) << run.printed;
    EXPECT_EQ(server->Temporaries(kFolder), left_) << "it cannot be removed";
    EXPECT_EQ(Remembered(), std::vector<std::string>{kFolder});
    bool kept = false;
    for (const std::string &note : Notes()) kept = kept || note.rfind("kept% ", 0) == 0;
    EXPECT_TRUE(kept) << "no note of the temporary kept";
  }

  static constexpr const char *kFolder = "/sub";
  std::string name_;  // the killed upload's temporary
  std::vector<std::pair<std::string, int64_t>> left_;
};

TEST_P(KeptTemporarySync, EachRunSaysItWithOneRemovalRequestUntilItsFolderLetsItGo) {
  const std::string folder = kFolder;
  WriteFile(src + "/keep.txt", "kept", 1600000000);
  WriteFile(src + folder + "/keep.txt", "kept below", 1600000100);
  DriverRun first = RunDriver();
  ASSERT_TRUE(first.Ok()) << first.output;

  WriteGenerated(src + folder + "/new.bin", kNewFileSize);
  KillInUpload(folder);
  if (HasFatalFailure()) return;
  left_ = server->SettledTemporaries(folder);
  ASSERT_EQ(left_.size(), 1u) << "the killed upload's temporary";
  name_ = left_[0].first;
  ASSERT_EQ(Remembered(), std::vector<std::string>{folder}) << "the killed run's mark";

  // Nothing in the folder is to be copied any more; it turns read-only,
  // and the temporary is minutes old by the server's clock.
  std::filesystem::remove(src + folder + "/new.bin");
  server->RefuseChanges(folder, true);
  if (HasFatalFailure()) return;
  server->Age(folder, name_);
  StaleAtOnce stale;

  // Where the server's clock cannot be read in the folder (no file of ours
  // can be written there), its age is judged by this machine's clock from
  // the run that first saw it, which says it leaves it: the removal's row
  // comes at the run after it at the latest.
  const std::string row = folder + "/" + name_ + " : A temporary file of ours could not be removed : ";
  DriverRun refused = RunDriver();
  const std::string left =
      folder + "/" + name_ + " : A temporary file of ours is left for a later run : ";
  if (refused.LinesHolding(row).empty()) {
    const std::vector<std::string> rows = refused.LinesHolding(name_);
    ASSERT_EQ(rows.size(), 1u) << "first seen, it is said: " << refused.printed << refused.log;
    EXPECT_EQ(rows[0].rfind(left, 0), 0u) << rows[0];
    EXPECT_EQ(refused.Figure("problems"), 1) << refused.printed;
    EXPECT_EQ(server->Temporaries(folder), left_) << "first seen: it stays";
    refused = RunDriver();
  }
  ExpectRow(refused, row);
  if (HasFatalFailure()) return;

  // The next run: the same row, for one removal request.
  server->ForgetRequests();
  DriverRun again = RunDriver();
  ExpectRow(again, row);
  EXPECT_EQ(again.LogLinesHolding(".clock").size(), 0u) << "the server's clock asked for: " << again.log;
  EXPECT_EQ(again.LogLinesHolding("removes a stale temporary file").size(), 0u)
      << "judged again: " << again.log;
  EXPECT_EQ(again.LogLinesHolding("a stale temporary file could not be removed").size(), 1u)
      << "one removal tried: " << again.log;
  const int removals = server->RemovalsOf(folder, name_);
  if (removals >= 0) EXPECT_EQ(removals, 1) << "removal requests for it";
  const int writes = server->WritesInto(folder);
  if (writes >= 0) EXPECT_EQ(writes, 0) << "files written into the read-only folder";

  // Writable again: the next run removes it, with no row; the history
  // forgets the folder.
  server->RefuseChanges(folder, false);
  DriverRun freed = RunDriver();
  EXPECT_TRUE(freed.Ok()) << freed.printed << freed.log;
  EXPECT_EQ(freed.Figure("problems"), 0) << freed.printed;
  EXPECT_TRUE(freed.LinesHolding(name_).empty()) << freed.printed;
  EXPECT_TRUE(server->Temporaries(folder).empty()) << "the temporary stays on the server";
  EXPECT_TRUE(Remembered().empty());
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(server->Bytes(folder + "/keep.txt"), "kept below");
}

const Case kCases[] = {
    {"Sftp", Case::kSftp, "Permission denied"},
    {"FakeFtp", Case::kFtp, "Permission denied"},
    {"FakeDav", Case::kDav, "403"},
};

INSTANTIATE_TEST_SUITE_P(Servers, KeptTemporarySync, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
