// End to end through the real loader, engine and plug-ins: a local folder
// into proftpd over FTPS, into sshd over SFTP and into Apache's WebDAV over
// Digest, and FTP and WebDAV back into local folders. Byte for byte, file
// times set with MFMT, and a second run copies nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include <QCoreApplication>
#include <QTreeWidget>

#include "account/report/report.h"
#include "common/json_object.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// A side of a profile on a file server: its sign-in text and options.
std::string ServerSide(const std::string &source, const std::string &target,
                       const std::string &auth, const std::string &conf) {
  // The argument order differs from SideJson's: the server options go before the sign-in text.
  return SideJson(source, target, conf, auth);
}

// Each test gets its own registry, logger, temporary folder and the same five-file source tree.
// The file servers themselves are shared between tests, so each test works in a folder of its own
// on them.
class FileServerSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here, before the scan, means no plug-ins are loaded on machines where the servers
    // cannot be started.
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd and sshd are started as root only";
    // The plug-ins come from the folder named by QF_BIN_DIR. Any of the four that is not found
    // makes the assertion below stop the test.
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    // The same key is used as the source name in every FTP side below.
    ftp = registry.Find("ftp;ftps;ad_ftp");
    sftp = registry.Find("sftp");
    webdav = registry.Find("dav");
    ASSERT_TRUE(pebblefold && ftp && sftp && webdav) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;  // the tries themselves matter here, not the pause between them
    src = dir / "src";
    MakeFolder(src);
    // The files have times 100 seconds apart, so a time check can tell them apart. The tests that
    // expect 5 copies count exactly these five files.
    WriteFile(src + "/top.txt", "top level", 1600000000);
    WriteFile(src + "/empty.dat", "", 1600000100);
    WriteFile(src + "/a/b/deep name.txt", "two levels down", 1600000200);
    // The size is 3 MiB plus 17 bytes, so the last piece of a chunked transfer is a partial one.
    WriteFile(src + "/big/chunks.bin", PatternBytes(3 * 1024 * 1024 + 17, 8), 1600000300);
    // The folder and file names here are non-ASCII, given as UTF-8 bytes.
    WriteFile(src + "/\xc3\xbc" "ber/\xe6\x97\xa5.txt", "unicode", 1600000400);
  }

  std::shared_ptr<_SYNCOBJ> Profile(Protocol *from, const std::string &fromSide, Protocol *to,
                                    const std::string &toSide) {
    // The JSON has no burst, three threads and a manual schedule, so only RunEngine starts a run.
    const std::string settings = "{\"name\":\"servers\",\"from\":" + fromSide + ",\"to\":" +
                                 toSide +
                                 ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":"
                                 "\"manual\"}}";
    return MakeProfile(from, to, settings);
  }

  // The first run must copy exactly `files` with no failures, and the second must copy none. A
  // failed ASSERT here returns from this helper only, and the calling test goes on.
  void RunTwice(const std::shared_ptr<_SYNCOBJ> &profile, size_t files) {
    RunResult first = RunEngine(profile, window, services);
    ASSERT_EQ(first.run, 0);
    EXPECT_TRUE(first.outcome.Success());
    EXPECT_EQ(first.outcome.files, files);
    EXPECT_EQ(first.outcome.failed, 0u);
    RunResult second = RunEngine(profile, window, services);
    ASSERT_EQ(second.run, 0);
    EXPECT_EQ(second.outcome.files, 0u) << "a second run copies nothing";
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *ftp = nullptr, *sftp = nullptr, *webdav = nullptr;
  SyncServices services;
  TempDir dir;
  std::string src;
  TestWindow window;
};

TEST_F(FileServerSync, LocalIntoFtpsAndBackFromFtp) {
  ProftpdServer *server = SharedProftpd();
  ASSERT_NE(server, nullptr);
  // Eight characters of a fresh id give this test its own folder on the shared server.
  const std::string folder = "/" + NewGuid().substr(1, 8);
  std::filesystem::create_directory(server->home() + folder);
  // Ownership goes to the FTP account so the server can write into the new folder.
  GiveToAccount(server->home() + folder, server->account());
  const std::string user = server->account().name, password = server->account().password;

  // The FTPS side is given the server's CA file. Without it, the connect fails with "SSL
  // certificate problem", as a case in SidesThatCannotConnectSayWhy shows.
  const std::string tls = ServerSide("ftp;ftps;ad_ftp", folder, FtpAuth(server->Url("ftps"), user, password),
                                     "\"ca_file\":\"" + server->caFile() + "\"");
  RunTwice(Profile(pebblefold, SideJson("pebblefold", src), ftp, tls), 5);
  // The true flag also compares file times.
  ExpectSameFiles(src, server->home() + folder, true);  // MFMT set every file's time

  const std::string back = dir / "back";
  MakeFolder(back);
  // The copy back uses plain FTP with no options to the same folder. Its check below leaves times
  // out.
  const std::string plain = ServerSide("ftp;ftps;ad_ftp", folder, FtpAuth(server->Url(), user, password), "");
  RunTwice(Profile(ftp, plain, pebblefold, SideJson("pebblefold", back)), 5);
  ExpectSameFiles(src, back, false);
}

TEST_F(FileServerSync, AFolderTheServerWillNotCreateIsAProblemWithItsReasonEvenWhenEmpty) {
  // The target's "ro" takes no new folder (MKD answers 550): the source's
  // empty folder below it is a row with the server's reason, and the run is
  // not "ok"; the next run tries it again and makes it once the server lets it.
  ProftpdServer *server = SharedProftpd();
  ASSERT_NE(server, nullptr);
  const std::string folder = "/" + NewGuid().substr(1, 8);
  const std::string disk = server->home() + folder;
  std::filesystem::create_directories(disk + "/ro");
  GiveToAccount(disk, server->account());
  GiveToAccount(disk + "/ro", server->account());
  // With mode 0555 the account can list "ro" but cannot create anything in it.
  std::filesystem::permissions(disk + "/ro", std::filesystem::perms(0555));
  const std::string from = dir / "empty folder";
  WriteFile(from + "/a.txt", "a", 1600000000);
  MakeFolder(from + "/ro/empty folder");
  const std::string side = ServerSide("ftp;ftps;ad_ftp", folder,
                                      FtpAuth(server->Url(), server->account().name, server->account().password), "");
  auto profile = Profile(pebblefold, SideJson("pebblefold", from), ftp, side);
  RowRecorder rows;
  RunResult refused = RunEngine(profile, window, services, &rows);
  ASSERT_EQ(refused.run, 0);
  // The refused folder does not stop the other file from being copied.
  EXPECT_EQ(ReadFile(disk + "/a.txt"), "a");
  EXPECT_FALSE(refused.outcome.Success());
  EXPECT_EQ(refused.outcome.problems, 1u);
  const std::vector<RowRecorder::Row> shown = rows.Rows();
  ASSERT_EQ(shown.size(), 1u);
  // The path is relative to the side's root and ends with a slash because it names a folder.
  EXPECT_EQ(shown[0].path.toStdString(), "/ro/empty folder/");
  EXPECT_TRUE(shown[0].reason.startsWith("Folder cannot be created : ") && shown[0].reason.contains("550"))
      << shown[0].reason.toStdString();

  // Giving back write permission lets the same profile, run again, create the folder.
  std::filesystem::permissions(disk + "/ro", std::filesystem::perms(0755));
  RunResult made = RunEngine(profile, window, services);
  ASSERT_EQ(made.run, 0);
  EXPECT_TRUE(made.outcome.Success());
  EXPECT_TRUE(std::filesystem::is_directory(disk + "/ro/empty folder"));
}

TEST_F(FileServerSync, LocalIntoSftp) {
  SshdServer *server = SharedSshd();
  ASSERT_NE(server, nullptr);
  // Here `folder` is a full path on disk. The side gets only the part after the home folder,
  // because the URL already ends with the home folder.
  const std::string folder = server->home() + "/" + NewGuid().substr(1, 8);
  std::filesystem::create_directory(folder);
  GiveToAccount(folder, server->account());
  const std::string side =
      ServerSide("sftp", folder.substr(server->home().size()),
                 SftpAuth(server->Url() + server->home(), server->account().name,
                          server->account().password),
                 "\"known_hosts\":\"" + (dir / "known_hosts") + "\"");
  RunTwice(Profile(pebblefold, SideJson("pebblefold", src), sftp, side), 5);
  ExpectSameFiles(src, folder, false);
}

TEST_F(FileServerSync, LocalIntoWebdavOverDigestAndBack) {
  QF_REQUIRE_APACHE(server);
  // A sixth file is added, so both WebDAV runs expect 6. Its name holds characters that have
  // meaning in URLs.
  WriteFile(src + "/100% sure & done.txt", "percent", 1600000500);
  const std::string auth =
      DavAuth(server->Url(ApacheDavServer::kDigest), server->User(), server->Password());
  _FS_FILE_V2 folder;
  // Only the name is set here. CreateDirectoryW fills in folder.id, which serves as the target
  // path and as the folder under server->Folder().
  folder.filename = "e2e " + NewGuid().substr(1, 8);
  {
    // The folder is made through its own connection, whose scope ends before the runs start.
    DavObject maker = NewDavObject();
    ASSERT_EQ(0, maker->Connect(nullptr, auth.c_str()));
    ASSERT_EQ(0, maker->CreateDirectoryW("", &folder, nullptr));
  }
  const std::string side = ServerSide("dav", folder.id, auth, "");
  RunTwice(Profile(pebblefold, SideJson("pebblefold", src), webdav, side), 6);
  ExpectSameFiles(src, server->Folder() + folder.id, false);

  const std::string back = dir / "dav back";
  MakeFolder(back);
  RunTwice(Profile(webdav, side, pebblefold, SideJson("pebblefold", back)), 6);
  ExpectSameFiles(src, back, false);
  // The copy is compared in both directions.
  ExpectSameFiles(back, src, false);
}

// A side that cannot connect ends the run with one problem line that names
// the storage and says why, whatever the cause.
TEST_F(FileServerSync, SidesThatCannotConnectSayWhy) {
  ProftpdServer *ftpd = SharedProftpd();
  ASSERT_NE(ftpd, nullptr);
  QF_REQUIRE_APACHE(apache);
  const std::string user = ftpd->account().name, password = ftpd->account().password;
  // `cause` is a piece of text the reason must contain. `what` labels failures through
  // SCOPED_TRACE.
  struct Case {
    const char *what;
    Protocol *plugin;
    std::string side, cause;
  } cases[] = {
      {"wrong FTP password", ftp,
       ServerSide("ftp;ftps;ad_ftp", "/", FtpAuth(ftpd->Url(), user, "wrong-" + password), ""),
       "530 "},
      {"unresolvable host", ftp,
       ServerSide("ftp;ftps;ad_ftp", "/", FtpAuth("ftp://nowhere.invalid", user, password), ""),
       "Could not resolve host"},
      {"refused connection", ftp,
       ServerSide("ftp;ftps;ad_ftp", "/", FtpAuth("ftp://127.0.0.1:1", user, password), ""),
       "Failed to connect to 127.0.0.1 port 1"},  // libcurl's words
      {"certificate not trusted", ftp,
       ServerSide("ftp;ftps;ad_ftp", "/", FtpAuth(ftpd->Url("ftps"), user, password), ""),
       "SSL certificate problem"},
      {"wrong WebDAV password", webdav,
       ServerSide("dav", "/", DavAuth(apache->Url(ApacheDavServer::kDigest), apache->User(), "wrong"),
                  ""),
       "401 Unauthorized"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // One report per case, so each case sees only its own problem line.
    Report *report = new Report();
    RunResult result =
        RunEngine(Profile(pebblefold, SideJson("pebblefold", src), c.plugin, c.side), window,
                  services, report);
    // Unlike the successful runs, a run that cannot connect ends with a run code of 1.
    EXPECT_EQ(result.run, 1);
    EXPECT_FALSE(result.outcome.Success());
    EXPECT_EQ(result.outcome.problems, 1u);
    // Queued Qt events get to run before the report's tree is read.
    QCoreApplication::processEvents();
    ASSERT_EQ(report->Tree()->topLevelItemCount(), 1);
    const std::string where = report->Tree()->topLevelItem(0)->text(0).toStdString();
    const std::string why = report->Tree()->topLevelItem(0)->text(1).toStdString();
    // The broken side is always the target, so the row names the target's plug-in.
    EXPECT_EQ(where, "Target " + c.plugin->GetName().toStdString());
    // rfind with position 0 checks that the reason starts with this text.
    EXPECT_EQ(why.rfind("Cannot connect : ", 0), 0u) << why;
    EXPECT_NE(why.find(c.cause), std::string::npos) << why;
    delete report;
  }
}

}  // namespace
