// Uploads cut short by a killed program, end to end: a child process runs a
// whole sync (the benchmark driver: the program's loader, runner, engine and
// plug-ins, with one history kept between its runs) into an FTP, SFTP or
// WebDAV target and is killed once its upload of a new file shows on the
// server. Whatever becomes of the file's source then (kept, deleted, its
// folder removed), the cut upload's temporary, still young by the server's
// clock, stays, said in a row of the run that finds it; once it is stale,
// the first run removes it, although nothing in its folder (a sub-folder,
// or the sync root) is to be copied.
//
// proftpd and sshd write an upload into its name as it arrives, so a killed
// upload leaves its temporary on their disks. Apache (and nginx and
// lighttpd) write a PUT body into a file of their own and drop it when the
// client goes: the WebDAV rows use the in-process DAV server that writes
// bodies in place, as other servers do.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/killed_upload_runs.h"

namespace {

using namespace killed_upload;

struct Case {
  const char *name;
  enum Kind { kFtp, kSftp, kDav } kind;
  bool inRoot;  // the new file in the sync root, else in a sub-folder
  // What becomes of the new file's source after the cut.
  enum Source { kKept, kFileDeleted, kFolderRemoved } source;
};

class CutUploadSync : public ::testing::TestWithParam<Case>, protected DriverRuns {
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
    WriteSides();
  }
};

TEST_P(CutUploadSync, TheLeftoverOfAKilledUploadGoesOnceStaleWhateverBecameOfItsSource) {
  const Case &c = GetParam();
  const std::string folder = c.inRoot ? "" : "/sub";  // where the new file goes
  WriteFile(src + "/keep.txt", "kept", 1600000000);
  // The sub-folder's case has a root that holds a folder, so the root is
  // listed on every run: the sub-folder is the one nothing brings back.
  if (!c.inRoot) WriteFile(src + "/sub/keep.txt", "kept below", 1600000100);
  DriverRun first = RunDriver();
  ASSERT_TRUE(first.Ok()) << first.output;

  // A new file, and a run of the program that is killed in its upload.
  WriteGenerated(src + folder + "/new.bin", kNewFileSize);
  KillInUpload(folder);
  if (HasFatalFailure()) return;
  auto left = server->SettledTemporaries(folder);
  ASSERT_EQ(left.size(), 1u) << "the cut upload's temporary";
  EXPECT_LT(left[0].second, static_cast<int64_t>(kNewFileSize));
  const std::vector<std::string> marked{c.inRoot ? "/" : "/sub"};
  EXPECT_EQ(Remembered(), marked) << "the killed run's mark";

  // At once: the file is copied when its source is still there; the
  // temporary, just written, stays, said in the run's row, and so does the
  // mark.
  if (c.source == Case::kFileDeleted) std::filesystem::remove(src + folder + "/new.bin");
  if (c.source == Case::kFolderRemoved) std::filesystem::remove_all(src + folder);
  DriverRun again = RunDriver();
  ExpectLeft(again, folder, left[0].first,
             "by the server's clock, so an upload may still be writing it");
  if (HasFatalFailure()) return;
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
  DriverRun later = RunDriver();
  ASSERT_TRUE(later.Ok()) << later.output;
  EXPECT_EQ(later.Copied(), 0) << later.output;
  EXPECT_TRUE(server->Temporaries(folder).empty()) << "the stale leftover stays on the server";
  EXPECT_TRUE(Remembered().empty());
  DriverRun last = RunDriver();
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
