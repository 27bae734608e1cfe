// Whole-file reads go to the end of the file as the server sends it, not to
// the size the server states for it: rclone serve sftp, which keeps its
// listings for minutes, states a file replaced on its disk with its old size
// (SFTP stat); an FTP server may state an old size (SIZE, the 150 reply). A
// file longer or shorter than asked (a file listed empty among them) is told
// to the host with its length, and read again at that length comes whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/fileservers/rclone_server.h"
#include "tests/kit/fileservers/shared_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

// A whole-file Read as the host's pipe makes it: the answer, the bytes that
// reached the host, the lengths told and the extra text.
struct WholeRead {
  int rc = -1;
  std::string bytes;
  std::vector<uint64_t> told;
  std::string extra;
};

WholeRead ReadWhole(IProtocol_V2 *object, const std::string &id, uint64_t asked,
                    ProgressLog *progress = nullptr) {
  WholeFileSink sink;
  char *extra = nullptr;
  WholeRead read;
  read.rc = object->Read(id.c_str(), 0, asked, MakeHandle(FS_STATE_DOWNLOAD, progress), &sink, &extra);
  read.extra = extra ? extra : "";
  object->FreeMem(extra);
  read.bytes = sink.Bytes();
  read.told = sink.Told();
  return read;
}

// What a read of `asked` bytes of a file that now holds `now` must give:
// 8, the file's length told, its text naming both sizes, and no byte but
// the file's own, at most the asked ones.
void ExpectToldOtherLength(const WholeRead &read, uint64_t asked, const std::string &now) {
  EXPECT_EQ(8, read.rc);
  EXPECT_EQ(std::vector<uint64_t>{now.size()}, read.told);
  EXPECT_EQ("the server gives the file as " + std::to_string(now.size()) + " bytes, not the " +
                std::to_string(asked) + " asked for",
            read.extra);
  EXPECT_LE(read.bytes.size(), asked);
  EXPECT_TRUE(now.compare(0, read.bytes.size(), read.bytes) == 0) << "bytes that are not the file's";
}

void Replace(const std::string &path, const std::string &bytes) {
  // Written beside and renamed over, as a program saving a file does.
  const std::string fresh = path + ".new";
  std::ofstream(fresh, std::ios::binary) << bytes;
  ASSERT_EQ(0, std::rename(fresh.c_str(), path.c_str())) << path;
}

class StatedSizes : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  // The shared rclone server `Server` with an sftp object signed in to it,
  // under a speed limit when one is given, and a new folder of the test's
  // made through it (so that a server keeping its listings knows of it):
  // `folder` its id, `disk` where it is on the disk. Null with *why when
  // rclone cannot run here.
  template <class Server>
  Server *Start(const char *name, std::string *why, const char *speedLimit = nullptr) {
    Server *server = SharedServer<Server>(why);
    if (!server) return nullptr;
    object = NewFtpObject(true);
    object->SetOpt("known_hosts", (keys / "known_hosts").c_str());
    if (speedLimit) object->SetOpt("speedlimit", speedLimit);
    EXPECT_EQ(0, object->Connect(nullptr, SftpAuth(server->Url(), server->User(), server->Password()).c_str()));
    _FS_FILE_V2 made;
    made.filename = conformance::UniqueName(name);
    EXPECT_EQ(0, object->CreateDirectoryW("", &made, nullptr));
    folder = "/" + made.filename;
    disk = server->Folder() + folder;
    return server;
  }

  MemoryLogger log;
  TempDir keys;
  std::string folder, disk;
  ProtocolHolder object;
};

TEST_F(StatedSizes, AnSftpReadGoesToTheEndOfAFileTheServerStatesWithItsOldSize) {
  std::string why;
  if (!Start<RcloneListingsKeptSftpServer>("stated", &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(object);
  const std::string listed = PatternBytes(1000000, 1);
  std::ofstream(disk + "/grows.bin", std::ios::binary) << listed;
  std::ofstream(disk + "/shrinks.bin", std::ios::binary) << listed;
  std::ofstream(disk + "/was-empty.bin", std::ios::binary).flush();
  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList(folder.c_str(), &list, nullptr));
  ASSERT_EQ(3u, list.Count());

  const std::string grown = PatternBytes(1500000, 2);
  const std::string shrunk = PatternBytes(600000, 3);
  Replace(disk + "/grows.bin", grown);
  Replace(disk + "/shrinks.bin", shrunk);
  Replace(disk + "/was-empty.bin", grown);
  for (const char *name : {"/grows.bin", "/shrinks.bin", "/was-empty.bin"}) {
    _FS_FILE_V2 stated;
    ASSERT_EQ(0, object->GetFileInfo((folder + name).c_str(), &stated, nullptr));
    ASSERT_EQ(std::string(name) == "/was-empty.bin" ? 0 : 1000000, stated.size)
        << name << ": the server states the size it listed";
  }

  {
    SCOPED_TRACE("replaced by a longer file");
    ExpectToldOtherLength(ReadWhole(object.get(), folder + "/grows.bin", listed.size()), listed.size(), grown);
    const WholeRead again = ReadWhole(object.get(), folder + "/grows.bin", grown.size());
    EXPECT_EQ(0, again.rc) << again.extra;
    EXPECT_TRUE(again.bytes == grown) << again.bytes.size() << " bytes";
    EXPECT_TRUE(again.told.empty());
  }
  {
    SCOPED_TRACE("listed empty, replaced by a longer file");
    ExpectToldOtherLength(ReadWhole(object.get(), folder + "/was-empty.bin", 0), 0, grown);
    const WholeRead again = ReadWhole(object.get(), folder + "/was-empty.bin", grown.size());
    EXPECT_EQ(0, again.rc) << again.extra;
    EXPECT_TRUE(again.bytes == grown) << again.bytes.size() << " bytes";
  }
  {
    SCOPED_TRACE("replaced by a shorter file");
    ExpectToldOtherLength(ReadWhole(object.get(), folder + "/shrinks.bin", listed.size()), listed.size(),
                          shrunk);
    const WholeRead again = ReadWhole(object.get(), folder + "/shrinks.bin", shrunk.size());
    EXPECT_EQ(0, again.rc) << again.extra;
    EXPECT_TRUE(again.bytes == shrunk) << again.bytes.size() << " bytes";
  }
}

// A whole SFTP read under the object's speed limit: the file whole, its
// progress up to its length (the time it took is printed, not judged).
TEST_F(StatedSizes, AnSftpReadUnderASpeedLimitComesWholeWithItsProgress) {
  std::string why;
  if (!Start<RcloneSftpServer>("paced", &why, "200000")) GTEST_SKIP() << why;
  ASSERT_TRUE(object);
  const std::string bytes = PatternBytes(300000, 6);
  std::ofstream(disk + "/paced.bin", std::ios::binary) << bytes;
  ProgressLog progress;
  const auto started = std::chrono::steady_clock::now();
  const WholeRead read = ReadWhole(object.get(), folder + "/paced.bin", bytes.size(), &progress);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(0, read.rc) << read.extra;
  EXPECT_TRUE(read.bytes == bytes) << read.bytes.size() << " bytes";
  const auto calls = progress.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(bytes.size(), calls.back().second);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].second, calls[i - 1].second);
  std::printf("300000 bytes at a limit of 200000 per second: %.2f s\n", seconds);
}

TEST_F(StatedSizes, AnFtpReadGoesToTheEndOfTheTransferWhateverSizeItsReplyStates) {
  FakeFtpServer server;
  const std::string grown = PatternBytes(1500000, 4);
  const std::string shrunk = PatternBytes(600000, 5);
  server.PutFile("/grows.bin", grown);
  server.PutFile("/shrinks.bin", shrunk);
  server.PutFile("/was-empty.bin", grown);
  server.StateSize("/grows.bin", 1000000);
  server.StateSize("/shrinks.bin", 1000000);
  server.StateSize("/was-empty.bin", 0);
  ProtocolHolder ftp = NewFtpObject(false);
  ASSERT_EQ(0, ftp->Connect(nullptr, FtpAuth(server.Url(), "tester", "secret").c_str()));
  struct Row {
    const char *name;
    const std::string &file;
    uint64_t asked;
  } rows[] = {{"/grows.bin", grown, 1000000}, {"/shrinks.bin", shrunk, 1000000}, {"/was-empty.bin", grown, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ExpectToldOtherLength(ReadWhole(ftp.get(), row.name, row.asked), row.asked, row.file);
    const WholeRead again = ReadWhole(ftp.get(), row.name, row.file.size());
    EXPECT_EQ(0, again.rc) << again.extra;
    EXPECT_TRUE(again.bytes == row.file) << again.bytes.size() << " bytes";
  }
}

}  // namespace
