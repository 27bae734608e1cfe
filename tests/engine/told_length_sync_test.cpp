// Files whose listing, or whose server's answer, names another length than
// the body that comes, end to end through the real loader, engine and
// plug-ins into a local folder: a WebDAV server (the in-process fake)
// answering a whole-file GET with the whole file's range over an empty or a
// half body, and listing a file empty that holds bytes by the time it is
// read; and rclone serve sftp keeping its listings as it ships, with a file
// it listed empty replaced on its disk by a longer one. A file is stored and
// recorded only whole; any other is a row that says what the server gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fileservers/rclone_server.h"
#include "tests/kit/fileservers/shared_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

class ToldLengthSync : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    ASSERT_TRUE(pebblefold) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
  }

  // One run from `from` (its side JSON) into a new local folder `local`.
  RunResult RunInto(Protocol *from, const std::string &side, const std::string &local,
                    std::shared_ptr<_SYNCOBJ> *made = nullptr) {
    MakeFolder(local);
    auto profile = MakeProfile(from, pebblefold,
                               "{\"name\":\"told lengths\",\"from\":" + side + ",\"to\":" +
                                   SideJson("pebblefold", local) +
                                   ",\"strategy\":{\"burst\":false,\"thread\":2},\"time\":{\"type\":\"manual\"}}");
    if (made) *made = profile;
    rows.Clear();
    return RunEngine(profile, window, services, &rows);
  }

  // The row of the file `name` ("" when it has none).
  std::string RowOf(const std::string &name) {
    for (const RowRecorder::Row &row : rows.Rows()) {
      const std::string path = row.path.toStdString();
      if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
        return row.reason.toStdString();
    }
    return "";
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  SyncServices services;
  TempDir dir;
  TestWindow window;
  RowRecorder rows;
};

// The WebDAV server answers a whole-file GET (no Range) of one file with
// the whole file's range and no body, and of another with that range over
// half the file: neither is stored or recorded, each is a row naming the
// range and what its body held, every attempt asked again. A file it lists
// empty whose GET gives 300000 bytes comes down whole, as does a file that
// is empty indeed.
TEST_F(ToldLengthSync, DavBodiesShortOfTheirRangeFailAndAFileListedEmptyComesDownWhole) {
  Protocol *webdav = registry.Find("dav");
  ASSERT_TRUE(webdav);
  FakeDavServer dav;
  const std::string file = PatternBytes(300000, 11);
  dav.PutFolder("/src");
  for (const char *name : {"plain.bin", "nobody.bin", "half.bin"}) dav.PutFile(std::string("/src/") + name, file);
  dav.PutFile("/src/grown.bin", "");
  dav.PutFile("/src/empty.bin", "");
  const auto wholeRange = [](const std::string &body) {
    return FakeReply::Text(206, body, "application/octet-stream").Header("Content-Range", "bytes 0-299999/300000");
  };
  dav.Http().Route("GET", "/dav/src/nobody.bin", wholeRange(""));
  dav.Http().Route("GET", "/dav/src/half.bin", wholeRange(file.substr(0, 150000)));
  dav.Http().Route("GET", "/dav/src/grown.bin", FakeReply::Text(200, file, "application/octet-stream"));

  const std::string local = dir / "down";
  std::shared_ptr<_SYNCOBJ> profile;
  const RunResult result = RunInto(webdav, SideJson("dav", "/src", "", DavAuth(dav.Url(), "u", "p")), local, &profile);
  ASSERT_EQ(0, result.run) << log.Text();
  EXPECT_EQ(2u, result.outcome.failed) << log.Text();
  EXPECT_EQ(3u, result.outcome.copied);
  EXPECT_EQ(300000u * 2, result.outcome.copiedLength);
  const std::map<std::string, TreeEntry> held = ReadTree(local);
  std::vector<std::string> names;
  for (const auto &entry : held) names.push_back(entry.first);
  EXPECT_EQ((std::vector<std::string>{"empty.bin", "grown.bin", "plain.bin"}), names) << "only whole files are stored";
  EXPECT_TRUE(ReadFile(local + "/grown.bin") == file) << ReadFile(local + "/grown.bin").size() << " bytes";
  EXPECT_TRUE(ReadFile(local + "/plain.bin") == file);
  EXPECT_EQ("", ReadFile(local + "/empty.bin"));
  FileDB db(profile->guid.c_str());
  QHash<QString, _SYNCED_FILE> recorded;
  ASSERT_TRUE(db.GetFiles(recorded));
  EXPECT_EQ(3, recorded.size()) << "only the whole files are recorded";

  const std::string named = "the server's answer names bytes 0-299999 of 300000 but its body holds ";
  EXPECT_NE(std::string::npos, RowOf("/nobody.bin").find(named + "0 bytes")) << RowOf("/nobody.bin");
  EXPECT_NE(std::string::npos, RowOf("/half.bin").find(named + "150000 bytes")) << RowOf("/half.bin");
  EXPECT_EQ(2u, rows.Rows().size());
  for (const char *name : {"nobody.bin", "half.bin"}) {
    const auto gets = dav.Http().Requests("GET", std::string("/dav/src/") + name);
    EXPECT_EQ(4u, gets.size()) << name << ": every attempt asks again";
  }
  const auto grownGets = dav.Http().Requests("GET", "/dav/src/grown.bin");
  ASSERT_EQ(2u, grownGets.size()) << "read at the length listed, then at the length the server gave";
  for (const FakeRequest &get : dav.Http().Requests())
    if (get.method == "GET") EXPECT_FALSE(get.HasHeader("Range")) << get.path;
  EXPECT_EQ(1u, dav.Http().Requests("GET", "/dav/src/empty.bin").size()) << "an empty file is read too";
}

// rclone serve sftp as it ships keeps a folder's listing for minutes: a file
// a run copied empty, then replaced on the server's disk by 1500000 bytes,
// is listed and stated at 0 bytes by the next run, which reads it to the
// server's end of it and stores it whole.
TEST_F(ToldLengthSync, AnSftpFileListedEmptyThenReplacedComesDownWhole) {
  std::string why;
  RcloneListingsKeptSftpServer *server = SharedServer<RcloneListingsKeptSftpServer>(&why);
  if (!server) GTEST_SKIP() << why;
  Protocol *sftp = registry.Find("sftp");
  ASSERT_TRUE(sftp);
  // The folder is made through the server, so that its kept listings know it.
  const std::string knownHosts = dir / "known_hosts";
  ProtocolHolder maker = NewFtpObject(true);
  maker->SetOpt("known_hosts", knownHosts.c_str());
  ASSERT_EQ(0, maker->Connect(nullptr, SftpAuth(server->Url(), server->User(), server->Password()).c_str()));
  _FS_FILE_V2 made;
  made.filename = conformance::UniqueName("listedempty");
  ASSERT_EQ(0, maker->CreateDirectoryW("", &made, nullptr));
  const std::string folder = "/" + made.filename;
  const std::string disk = server->Folder() + folder;
  std::ofstream(disk + "/replaced.bin", std::ios::binary).flush();
  const std::string side = SideJson("sftp", folder, "\"known_hosts\":\"" + knownHosts + "\"",
                                    SftpAuth(server->Url(), server->User(), server->Password()));

  {
    SCOPED_TRACE("the first run copies the file as it is: empty");
    const RunResult first = RunInto(sftp, side, dir / "first");
    ASSERT_EQ(0, first.run) << log.Text();
    EXPECT_EQ(0u, first.outcome.failed) << log.Text();
    EXPECT_EQ(1u, first.outcome.copied);
    EXPECT_EQ("", ReadFile(dir / "first" + "/replaced.bin"));
  }
  const std::string replaced = PatternBytes(1500000, 12);
  {
    // Written beside and renamed over, as a program saving a file does.
    const std::string fresh = disk + "/replaced.bin.new";
    std::ofstream(fresh, std::ios::binary) << replaced;
    ASSERT_EQ(0, std::rename(fresh.c_str(), (disk + "/replaced.bin").c_str()));
  }
  _FS_FILE_V2 stated;
  ASSERT_EQ(0, maker->GetFileInfo((folder + "/replaced.bin").c_str(), &stated, nullptr));
  ASSERT_EQ(0, stated.size) << "the server states the size it listed";

  SCOPED_TRACE("the next run, into another folder, reads the file to its end");
  const std::string local = dir / "second";
  const RunResult second = RunInto(sftp, side, local);
  ASSERT_EQ(0, second.run) << log.Text();
  EXPECT_EQ(0u, second.outcome.failed) << log.Text();
  EXPECT_EQ(1u, second.outcome.copied);
  EXPECT_EQ(replaced.size(), second.outcome.copiedLength);
  const std::string got = ReadFile(local + "/replaced.bin");
  EXPECT_TRUE(got == replaced) << got.size() << " bytes stored";
}

}  // namespace
