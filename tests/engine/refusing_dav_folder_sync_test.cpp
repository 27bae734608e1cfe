// WebDAV folders that refuse to have anything of ours removed, end to end:
// whole runs of the program (the benchmark driver as a child: loader,
// runner, engine and the webdav plug-in, one history kept between its runs)
// into folders locked down as people lock them down.
//
// nginx as an upload-only place (PUT and MKCOL; DELETE, MOVE and COPY
// answered 405): the first uploads of a run go through temporaries that can
// neither be moved over their names nor removed. Each one a run leaves is a
// row of that run with the reply to its own removal; later runs, a killed
// one among them, leave no new one, uploads included (an upload writes its
// body under a temporary of ours that stays there); and once someone else
// has removed them, the runs forget them.
//
// Apache with "<Limit DELETE> Require all denied" on a folder holding a
// stale temporary of ours: the run says it cannot be removed; once an
// administrator has removed it, the runs forget it (no row, no note, the
// folder no longer remembered), although the server answers 403 to its
// removal before it looks whether it is there.
//
// Apache with "<Limit MOVE DELETE> Require all denied" (nothing can be
// renamed or removed there), where a run is killed in the middle of an
// upload: every temporary of ours the runs after it leave is a row of each
// of them, quoting the reply to its own removal, and the history's note of
// it keeps saying that its removal is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/killed_upload_runs.h"
#include "tests/engine/stale_at_once.h"
#include "tests/kit/fileservers/apache_dav_server.h"
#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/fileservers/web_sign_in_files.h"
#include "tests/kit/read_file.h"

namespace {

using namespace killed_upload;

// A folder of the server's DAV folder on its disk, the sync's target root,
// seen behind the plug-in's back. Folders are paths below it.
class DavDiskTarget : public OnDiskTarget {
 public:
  DavDiskTarget(const std::string &url, const std::string &user, const std::string &password,
                const std::string &davFolder, const std::string &root) {
    pluginId = "dav";
    library = "webdav";
    target = root;
    disk_ = davFolder + root;
    std::filesystem::create_directories(disk_);
    MakeFolderOf(disk_, "www-data");
    auth = DavAuth(url, user, password);
  }
  std::string Disk(const std::string &path) const { return disk_ + path; }
  // The folder's refusals are the server's set-up, for good.
  void RefuseChanges(const std::string &, bool) override {}
};

// nginx's upload-only location. A PUT body goes to a file of nginx's own
// until it is whole: an upload is under way once that file holds kCutAfter
// bytes.
class UploadOnlyNginx final : public DavDiskTarget {
 public:
  explicit UploadOnlyNginx(NginxUploadOnlyDavServer *nginx)
      : DavDiskTarget(nginx->Url(), nginx->User(), nginx->Password(), nginx->Folder(),
                      "/upload-only " + NewGuid().substr(1, 8)),
        bodies_(nginx->BodyFolder()) {}
  bool UploadUnderWay(const std::string &) override {
    std::error_code none;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(bodies_, none))
      if (entry.is_regular_file(none) && static_cast<int64_t>(entry.file_size(none)) >= kCutAfter)
        return true;
    return false;
  }

 private:
  const std::string bodies_;
};

// The names alone.
std::vector<std::string> Names(const std::vector<std::pair<std::string, int64_t>> &files) {
  std::vector<std::string> names;
  for (const auto &file : files) names.push_back(file.first);
  return names;
}

constexpr const char *kRefused = " : A temporary file of ours could not be removed : ";

class UploadOnlyNginxSync : public ::testing::Test, protected DriverRuns {
 protected:
  void SetUp() override {
    std::string why;
    NginxUploadOnlyDavServer *nginx = nullptr;
    try {
      nginx = SharedServer<NginxUploadOnlyDavServer>(&why);
    } catch (const std::exception &e) {
      FAIL() << "nginx did not start: " << e.what();
    }
    if (!nginx) GTEST_SKIP() << why;
    server = std::make_unique<UploadOnlyNginx>(nginx);
    WriteSides();
  }

  // The run says each of `left` in `folder`, once, with the reply to its own
  // removal, and nothing else is a problem of it.
  void ExpectEachSaid(const DriverRun &run, const std::string &folder,
                      const std::vector<std::string> &left) {
    for (const std::string &name : left) {
      const std::vector<std::string> rows = run.LinesHolding(name);
      ASSERT_EQ(rows.size(), 1u) << name << " is not said once: " << run.printed << run.log;
      EXPECT_EQ(rows[0], folder + "/" + name + kRefused + "405 Not Allowed") << rows[0];
    }
    EXPECT_EQ(run.LinesHolding(kRefused).size(), left.size()) << run.printed;
    EXPECT_EQ(run.Figure("problems"), static_cast<long>(left.size())) << run.printed;
    EXPECT_EQ(run.Figure("failed"), 0) << run.printed;
  }
};

TEST_F(UploadOnlyNginxSync, OurFilesNeverGrowInNumberAndEachRunSaysEveryOneItLeaves) {
  StaleAtOnce stale;  // every temporary of ours may go at once: its removal is tried
  const std::string folder = "/d";
  for (const char *name : {"a.txt", "b.txt", "c.txt"})
    WriteFile(src + folder + "/" + name, std::string("small ") + name, 1600000000);

  // The first run learns that the server cannot move a temporary: the
  // uploads that went through one before leave it, each a row of the run.
  DriverRun first = RunDriver();
  EXPECT_EQ(first.Copied(), 3) << first.output;
  for (const char *name : {"a.txt", "b.txt", "c.txt"})
    EXPECT_EQ(server->Bytes(folder + "/" + name), std::string("small ") + name);
  const std::vector<std::string> left = Names(server->Temporaries(folder));
  ASSERT_GE(left.size(), 1u) << "no upload went through a temporary";
  ExpectEachSaid(first, folder, left);
  if (HasFatalFailure()) return;

  // A big new file, and a run of the program killed in its upload.
  WriteGenerated(src + folder + "/big.bin", kNewFileSize);
  KillInUpload(folder);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Names(server->SettledTemporaries(folder)), left) << "the killed run left one more";

  // Two uploads side by side (the big file, a changed small one), then two
  // runs with nothing to copy: not one file of ours more, and each run
  // says every one.
  WriteFile(src + folder + "/a.txt", "changed", 1600000500);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1) + " after the killed one");
    DriverRun later = RunDriver();
    EXPECT_EQ(later.Copied(), run == 0 ? 2 : 0) << later.output;
    EXPECT_EQ(Names(server->Temporaries(folder)), left) << later.log;
    ExpectEachSaid(later, folder, left);
  }
  EXPECT_TRUE(server->Bytes(folder + "/big.bin") == ReadFile(src + folder + "/big.bin"));
  EXPECT_EQ(server->Bytes(folder + "/a.txt"), "changed");
  EXPECT_EQ(Remembered(), std::vector<std::string>{folder});
  const std::vector<std::string> notes = Notes();
  EXPECT_EQ(notes.size(), left.size());
  for (const std::string &note : notes) EXPECT_EQ(note.rfind("kept% ", 0), 0u) << note;

  // Someone who may removes them: the runs forget them.
  for (const std::string &name : left)
    std::filesystem::remove(static_cast<DavDiskTarget *>(server.get())->Disk(folder + "/" + name));
  for (int run = 0; run < 2; ++run) {
    DriverRun freed = RunDriver();
    EXPECT_TRUE(freed.Ok()) << freed.printed << freed.log;
    EXPECT_EQ(freed.Figure("problems"), 0) << freed.printed;
    EXPECT_TRUE(freed.LinesHolding(kRefused).empty()) << freed.printed;
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(Remembered().empty());
  }
}

// Runs into a folder of the kit's Apache that the fixture lays out.
class ApacheSync : public ::testing::Test, protected DriverRuns {
 protected:
  void SetUp() override {
    std::string why;
    ApacheDavServer *apache = nullptr;
    try {
      apache = SharedApacheDav(&why);
    } catch (const std::exception &e) {
      FAIL() << "Apache did not start: " << e.what();
    }
    if (!apache) GTEST_SKIP() << why;
    server = Target(apache);
    WriteSides();
  }
  // The sync's target root on the server.
  virtual std::unique_ptr<TargetServer> Target(ApacheDavServer *apache) = 0;
};

class NoDeleteApacheSync : public ApacheSync {
 protected:
  std::unique_ptr<TargetServer> Target(ApacheDavServer *apache) override {
    return std::make_unique<DavDiskTarget>(
        apache->Url(ApacheDavServer::kBasic), apache->User(), apache->Password(), apache->Folder(),
        std::string(ApacheDavServer::kNoDeletePath) + "/" + NewGuid().substr(1, 8));
  }
};

TEST_F(NoDeleteApacheSync, AKeptTemporarySomeoneElseRemovedIsForgotten) {
  const std::string folder = "/sub";
  WriteFile(src + "/keep.txt", "kept", 1600000000);
  WriteFile(src + folder + "/keep.txt", "kept below", 1600000100);
  DriverRun first = RunDriver();
  ASSERT_TRUE(first.Ok()) << first.output;

  // A temporary of ours, minutes old, in the folder that refuses DELETE.
  DavDiskTarget *disk = static_cast<DavDiskTarget *>(server.get());
  const std::string name = ".qf-0123abcd-0123456789abcdef.part";
  const auto leave = [&] {
    WriteFile(disk->Disk(folder + "/" + name), "left by a cut upload", 1600000000);
    server->Age(folder, name);
  };
  leave();

  // A new file in a folder below brings the run through the folder; from
  // then on the folder is remembered for what it keeps. Each run says it
  // cannot be removed.
  WriteFile(src + folder + "/below/new.txt", "new below", 1600000200);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1) + " that finds it");
    DriverRun refused = RunDriver();
    EXPECT_EQ(refused.Copied(), run == 0 ? 1 : 0) << refused.output;
    const std::vector<std::string> rows = refused.LinesHolding(name);
    ASSERT_EQ(rows.size(), 1u) << refused.printed << refused.log;
    EXPECT_EQ(rows[0], folder + "/" + name + kRefused + "403 Forbidden");
    EXPECT_EQ(refused.Figure("problems"), 1) << refused.printed;
    EXPECT_EQ(Remembered(), std::vector<std::string>{folder});
  }

  // An administrator removes it: the next runs forget it.
  ASSERT_TRUE(std::filesystem::remove(disk->Disk(folder + "/" + name)));
  const auto expectForgotten = [&] {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1) + " after it went");
      DriverRun freed = RunDriver();
      EXPECT_TRUE(freed.Ok()) << freed.printed << freed.log;
      EXPECT_EQ(freed.Figure("problems"), 0) << freed.printed;
      EXPECT_TRUE(freed.LinesHolding(name).empty()) << freed.printed;
      EXPECT_TRUE(Notes().empty());
      EXPECT_TRUE(Remembered().empty());
    }
  };
  expectForgotten();
  EXPECT_EQ(server->Bytes(folder + "/below/new.txt"), "new below");

  // Left there once more: an upload into the folder writes its body under
  // it and moves it over the file's name, so nothing of ours is left.
  leave();
  WriteFile(src + folder + "/another.txt", "another", 1600000300);
  DriverRun upload = RunDriver();
  EXPECT_EQ(upload.Copied(), 1) << upload.output;
  EXPECT_EQ(server->Bytes(folder + "/another.txt"), "another");
  EXPECT_TRUE(server->Temporaries(folder).empty()) << upload.log;
  expectForgotten();
}

// Apache's folder that refuses MOVE and DELETE. A PUT body goes to a file
// of Apache's own in the folder (".davfs.tmp…") until it is whole: an upload
// is under way once that file holds kCutAfter bytes.
class KeepAllApache final : public DavDiskTarget {
 public:
  explicit KeepAllApache(ApacheDavServer *apache)
      : DavDiskTarget(apache->Url(ApacheDavServer::kBasic), apache->User(), apache->Password(),
                      apache->Folder(),
                      std::string(ApacheDavServer::kKeepAllPath) + "/" + NewGuid().substr(1, 8)) {}
  bool UploadUnderWay(const std::string &folder) override {
    std::error_code none;
    for (const auto &entry : std::filesystem::directory_iterator(Disk(folder), none))
      if (entry.path().filename().string().rfind(".davfs.tmp", 0) == 0 &&
          static_cast<int64_t>(entry.file_size(none)) >= kCutAfter)
        return true;
    return false;
  }
};

class KeepAllApacheSync : public ApacheSync {
 protected:
  std::unique_ptr<TargetServer> Target(ApacheDavServer *apache) override {
    auto folder = std::make_unique<KeepAllApache>(apache);
    disk = folder.get();
    return folder;
  }

  KeepAllApache *disk = nullptr;
};

TEST_F(KeepAllApacheSync, EachTemporaryOfOursIsARowOfEveryRunAfterACutUpload) {
  // The uploads of a run write their bodies one after the other under the
  // temporaries of ours that stay (the small files' and the new file's,
  // several a second): each temporary ends up holding one of them.
  WriteSmallFiles();
  const DriverRun first = RunDriver();
  ASSERT_GE(first.Copied(), 0) << first.output;

  WriteGenerated(src + "/big.bin", kNewFileSize);
  KillInUpload("");
  if (HasFatalFailure()) return;
  auto before = server->Temporaries("");
  WriteFile(src + "/f1.txt", "one, changed and longer", 1600000500);

  StaleAtOnce stale;
  bool wholeSeen = false;
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + " after the killed one");
    const DriverRun after = RunDriver();
    ASSERT_GE(after.Copied(), 0) << after.output;
    const auto left = server->Temporaries("");
    ASSERT_FALSE(left.empty()) << "no temporary of ours stays: " << after.log;
    EXPECT_LE(left.size(), before.size()) << "ours grew in number with no upload cut: " << after.log;
    before = left;
    const std::vector<std::string> notes = Notes();
    for (const auto &[name, size] : left) {
      wholeSeen = wholeSeen || size == static_cast<int64_t>(kNewFileSize);
      EXPECT_EQ(after.LinesHolding("/" + name + " : "),
                std::vector<std::string>{"/" + name + kRefused + "403 Forbidden"})
          << name << " (" << size << " bytes) is no row of the run: " << after.printed
          << after.log;
      // The history keeps saying its removal is refused.
      int noted = 0;
      for (const std::string &note : notes) {
        if (note.size() < name.size() || note.compare(note.size() - name.size(), name.size(), name))
          continue;
        ++noted;
        EXPECT_EQ(note.rfind("kept% ", 0), 0u) << "a weaker note of it: " << note;
      }
      EXPECT_GT(noted, 0) << name << " has no note";
    }
    EXPECT_EQ(after.LinesHolding(kRefused).size(), left.size()) << after.printed;
    // Nothing is said copied that its name does not hold (the source
    // files are not empty: "" is no file there).
    long whole = 0;
    for (const auto &[name, bytes] : SmallFiles())
      whole += ReadFileText(disk->Disk("/" + name)) == ReadFile(src + "/" + name) ? 1 : 0;
    EXPECT_LE(after.Copied(), whole) << after.printed;
  }
  EXPECT_TRUE(wholeSeen) << "no temporary of ours held the whole new file";
}

}  // namespace
