// The refusals real servers give an upload that replaces a file, on proftpd
// and sshd: one name (proftpd refuses names holding "\" in one folder), one
// file (root's, in a shared folder that lets others add files but not touch
// theirs), one folder (no renames there, or no new files), every rename of
// the account, and an upload cut mid-body. After each the name holds the old
// whole file or the new whole file, nothing else in the folder changed, and
// what the refusal showed makes no later upload into an ordinary folder go
// straight to its name: cut mid-body, that upload leaves its old file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/whole_file_check.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

// Where the upload goes.
enum class Place {
  kOrdinary,       // the account's own folder
  kRefusedNames,   // proftpd's folder that refuses names holding "\"
  kNoRenames,      // proftpd's folder without renames
  kSharedFolder,   // root's folder open to all (sticky); the old file is root's
  kReadOnlyFolder  // root's folder the account cannot add to; the old file is the account's
};

struct RefusalCase {
  const char *name;
  bool onProftpd, onSshd;
  Place place;
  bool newFile;        // nothing stands under the name before
  bool noRenames;      // sshd's port that refuses every rename
  int sourceFailsAt;   // the source fails at this read (-1 never): the upload is cut
  int ftpResult, sftpResult;
};

constexpr int kSize = 2 * 1024 * 1024;

class OneRefusal : public ::testing::TestWithParam<std::tuple<bool, RefusalCase>> {
 protected:
  bool sftp() const { return std::get<0>(GetParam()); }
  const RefusalCase &c() const { return std::get<1>(GetParam()); }
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd and sshd are started as root only";
    if (!(sftp() ? c().onSshd : c().onProftpd)) GTEST_SKIP() << "this server cannot refuse so";
    SetFrameLogger(&log);
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  MemoryLogger log;
  TempDir knownHosts;
};

// The files and folders below a folder on the server's disk, with the
// files' bytes (folders end with "/").
std::map<std::string, std::string> DiskTree(const std::string &folder) {
  std::map<std::string, std::string> tree;
  for (auto &e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = e.path().string().substr(folder.size());
    tree[e.is_directory() ? path + "/" : path] = e.is_directory() ? "" : ReadFileText(e.path());
  }
  return tree;
}

void WriteOnDisk(const std::string &path, const std::string &bytes, uid_t uid, gid_t gid) {
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(0, chown(path.c_str(), uid, gid));
}

int Upload(IProtocol_V2 *o, const std::string &folder, const std::string &name,
           const std::string &bytes, int failAt, std::string *reason) {
  BufferSource source(bytes);
  if (failAt >= 0) source.FailAtRequest(failAt);
  _FS_FILE_V2 record;
  record.filename = name;
  record.size = static_cast<int64_t>(bytes.size());
  conformance::Extra extra(o);
  const int rc =
      o->Upload(folder.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra);
  *reason = extra.Text();
  return rc;
}

TEST_P(OneRefusal, TheNameHoldsAWholeFileAndLaterUploadsKeepTheirTemporary) {
  int sshdPort = 0;
  if (c().noRenames) {
    ASSERT_NE(SharedSshd(), nullptr);
    sshdPort = SharedSshd()->noRenamePort();
  }
  SharedSide side;
  ASSERT_TRUE(SignInSide(sftp(), &side, sshdPort));
  const TestAccount &account = side.account;
  const std::string &home = side.home;
  const std::string unique = "/" + conformance::UniqueName("refusal");
  std::string folderId = unique;
  if (c().place == Place::kRefusedNames) folderId = SharedProftpd()->refusedNamesFolder() + unique;
  if (c().place == Place::kNoRenames) folderId = SharedProftpd()->noRenameFolder() + unique;
  const std::string folder = home + folderId;
  ASSERT_TRUE(std::filesystem::create_directories(folder + "/sub"));
  ASSERT_TRUE(GiveToAccount(folder, account));
  const std::string name = c().place == Place::kRefusedNames ? "back\\slash.bin" : "a.bin";
  const std::string old = "the old whole file";
  const bool rootsFile = c().place == Place::kSharedFolder;
  if (!c().newFile)
    WriteOnDisk(folder + "/" + name, old, rootsFile ? 0 : account.uid, rootsFile ? 0 : account.gid);
  WriteOnDisk(folder + "/user.txt", "the user's own", account.uid, account.gid);
  WriteOnDisk(folder + "/sub/inner.txt", "inner", account.uid, account.gid);
  if (c().place == Place::kSharedFolder) {
    ASSERT_EQ(0, chown(folder.c_str(), 0, 0));
    ASSERT_EQ(0, chmod(folder.c_str(), 01777));
  }
  if (c().place == Place::kReadOnlyFolder) {
    ASSERT_EQ(0, chown(folder.c_str(), 0, 0));
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  }
  const std::string plain = home + unique + "-plain";
  ASSERT_TRUE(std::filesystem::create_directory(plain));
  ASSERT_TRUE(GiveToAccount(plain, account));
  WriteOnDisk(plain + "/b.bin", "the old b", account.uid, account.gid);
  std::map<std::string, std::string> before = DiskTree(folder);
  before.erase("/" + name);

  ProtocolHolder run = NewFtpObject(sftp());
  run->SetOpt("known_hosts", (knownHosts / "known_hosts").c_str());
  ASSERT_EQ(0, run->Connect(nullptr, side.auth.c_str()));
  const std::string newBytes = PatternBytes(kSize, 11);
  std::string reason;
  int rc = Upload(run.get(), folderId, name, newBytes, c().sourceFailsAt, &reason);
  if (rc == 13)  // the engine starts the file again at once
    rc = Upload(run.get(), folderId, name, newBytes, c().sourceFailsAt, &reason);
  EXPECT_EQ(sftp() ? c().sftpResult : c().ftpResult, rc) << reason;
  if (rc != 0) EXPECT_NE("", reason) << "a failure says why";

  const std::string target = folder + "/" + name;
  std::optional<std::string> now, was;
  if (std::filesystem::exists(target)) now = ReadFileText(target);
  if (!c().newFile) was = old;
  EXPECT_TRUE(conformance::NameHoldsAWholeFile(rc, now, was, newBytes));
  std::map<std::string, std::string> after = DiskTree(folder);
  after.erase("/" + name);
  EXPECT_EQ(before, after) << "something beside the name changed, or a file of ours was left";

  // Cut mid-body, an upload into an ordinary folder leaves its old file whole.
  std::string cutReason;
  EXPECT_NE(0, Upload(run.get(), unique + "-plain", "b.bin", PatternBytes(kSize, 12), 3,
                      &cutReason));
  EXPECT_EQ("the old b", ReadFileText(plain + "/b.bin"));
}

const RefusalCase kCases[] = {
    // An upload cut mid-body, in an ordinary folder.
    {"CutMidBody", true, true, Place::kOrdinary, false, false, 3, 9, 9},
    // proftpd refuses the name itself (a new file: nothing to keep).
    {"ThisName", true, false, Place::kRefusedNames, true, false, -1, 22, 0},
    // proftpd refuses the name, and another client's file stands under it
    // already: it stays there, neither replaced nor moved away.
    {"ThisNameOfAFileThere", true, false, Place::kRefusedNames, false, false, -1, 22, 0},
    // Root's file in a folder open to all: neither replaced nor moved.
    {"ThisFile", true, true, Place::kSharedFolder, false, false, -1, 22, 22},
    // No renames in this folder: the upload goes straight to the name there.
    {"ThisFolderTakesNoRenames", true, false, Place::kNoRenames, false, false, -1, 0, 0},
    // No new file in this folder: FTP fails; SFTP writes straight to the name.
    {"ThisFolderTakesNoNewFiles", true, true, Place::kReadOnlyFolder, false, false, -1, 9, 0},
    // No rename anywhere (SFTP with the rename request switched off).
    {"TheAccountRenamesNothing", false, true, Place::kOrdinary, false, true, -1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Servers, OneRefusal,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kCases)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param) ? "sshd_" : "proftpd_") +
                                  std::get<1>(info.param).name;
                         });

class FolderUnderTheName : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd and sshd are started as root only";
    SetFrameLogger(&log);
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  MemoryLogger log;
  TempDir knownHosts;
};

// An upload onto the name of a folder (one the engine did not see there: a
// folder made since its listing) fails with the reason; the folder and what
// it holds stay, and nothing of ours is left.
TEST_P(FolderUnderTheName, TheUploadFailsAndTheFolderStays) {
  SharedSide side;
  ASSERT_TRUE(SignInSide(GetParam(), &side));
  const std::string folderId = "/" + conformance::UniqueName("onto");
  const std::string folder = side.home + folderId;
  ASSERT_TRUE(std::filesystem::create_directories(folder + "/Keep"));
  ASSERT_TRUE(GiveToAccount(folder, side.account));
  ASSERT_TRUE(GiveToAccount(folder + "/Keep", side.account));
  WriteOnDisk(folder + "/Keep/inside.txt", "inside", side.account.uid, side.account.gid);
  const std::map<std::string, std::string> before = DiskTree(folder);
  ProtocolHolder run = NewFtpObject(GetParam());
  run->SetOpt("known_hosts", (knownHosts / "known_hosts").c_str());
  ASSERT_EQ(0, run->Connect(nullptr, side.auth.c_str()));
  std::string reason;
  EXPECT_EQ(9, Upload(run.get(), folderId, "Keep", "a file's bytes", -1, &reason));
  EXPECT_NE("", reason) << "a failure says why";
  EXPECT_EQ(before, DiskTree(folder)) << "the folder changed, or a file of ours was left";
}

INSTANTIATE_TEST_SUITE_P(Servers, FolderUnderTheName, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "sshd" : "proftpd"; });

}  // namespace
