// The plug-in against the older servers an inetd starts once per
// connection, GNU inetutils ftpd and linux-ftpd. Both hand LIST's argument
// to ls, which splits it at blanks ("LIST -a a/sp dir" lists the sibling
// "a/sp" and says "dir: No such file or directory"), and neither announces
// UTF8. Folders named with a blank are listed whole, beside a folder named
// by their first word or not, and as the root of the address; a name stored
// in Latin-1 (on vsftpd as well) is listed under an id that finds the file
// again; and the shared conformance suite holds on both servers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

class OldStyleServer : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the FTP servers are started as root only";
    server = SharedFtpServerNamed(GetParam());
    ASSERT_NE(server, nullptr);
    folder = "/" + conformance::UniqueName("old");
  }

  // Files (relative path -> content; a path ending in "/" a folder) made
  // below this test's folder on the server's disk, given to the account.
  void Put(const std::map<std::string, std::string> &items) {
    const std::string disk = server->home() + folder;
    std::filesystem::create_directories(disk);
    for (const auto &[path, content] : items) {
      const std::filesystem::path full = disk + "/" + path;
      if (path.back() == '/') {
        std::filesystem::create_directories(full);
        continue;
      }
      std::filesystem::create_directories(full.parent_path());
      std::ofstream(full, std::ios::binary) << content;
    }
    ASSERT_TRUE(GiveToAccount(disk, server->account()));
  }

  // An object signed in at `root` (a path below the server's address).
  ProtocolHolder Connect(const std::string &root = "") {
    ProtocolHolder o = NewFtpObject(false);
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url() + root, server->account().name,
                                             server->account().password)
                                         .c_str()));
    return o;
  }

  FtpServerBase *server = nullptr;
  std::string folder;
};

using FoldersNamedWithABlank = OldStyleServer;

TEST_P(FoldersNamedWithABlank, AreListedWholeBesideTheirFirstWordAndAsTheRoot) {
  Put({{"empty-beside/Photos/", ""},
       {"empty-beside/Photos 2020/beach.jpg", "sand"},
       {"full-beside/Photos/old.jpg", "old"},
       {"full-beside/Photos 2020/beach.jpg", "sand"},
       {"alone/My Documents/letter.txt", "dear"}});
  ProtocolHolder o = Connect();
  const struct {
    std::string folder;
    std::vector<std::string> names;
  } cases[] = {
      {"/empty-beside/Photos 2020", {"beach.jpg"}},
      {"/full-beside/Photos 2020", {"beach.jpg"}},
      {"/full-beside/Photos", {"old.jpg"}},
      {"/alone/My Documents", {"letter.txt"}},
      {"/alone", {"My Documents"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    const Listed listed = List(o.get(), folder + c.folder);
    EXPECT_EQ(0, listed.result) << listed.reason;
    EXPECT_EQ(c.names, listed.names);
  }
  for (const std::string root : {"/alone/My Documents", "/full-beside/Photos 2020"}) {
    SCOPED_TRACE("root " + root);
    ProtocolHolder at = Connect(folder + root);
    _FS_FILE_V2 record;
    record.attr = 2;
    conformance::Extra extra(at.get());
    EXPECT_EQ(0, at->GetFileInfo("", &record, &extra)) << extra.Text();
    const Listed listed = List(at.get(), "/");
    EXPECT_EQ(0, listed.result) << listed.reason;
    EXPECT_EQ(std::vector<std::string>{root[1] == 'a' ? "letter.txt" : "beach.jpg"},
              listed.names);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, FoldersNamedWithABlank,
                         ::testing::Values("inetutils", "linux-ftpd"), ServerParamName);

using ALatin1Name = OldStyleServer;

// "café.txt" stored as the Latin-1 bytes "caf\xe9.txt": the id the listing
// gives finds the file, reads its bytes, and the next listing gives it again.
TEST_P(ALatin1Name, IsListedUnderAnIdThatFindsItAgain) {
  Put({{"caf\xe9.txt", "latin"}});
  ProtocolHolder o = Connect();
  RecordingFileList first;
  ASSERT_EQ(0, o->GetFileList(folder.c_str(), &first, nullptr));
  ASSERT_EQ(1u, first.Count());
  const _FS_FILE_V2 listed = first.Entries()[0];
  _FS_FILE_V2 found;
  found.attr = 1;
  conformance::Extra extra(o.get());
  EXPECT_EQ(0, o->GetFileInfo(listed.id.c_str(), &found, &extra)) << listed.id << " " << extra.Text();
  EXPECT_EQ(listed.id, found.id);
  BufferSink sink;
  EXPECT_EQ(0, o->Read(listed.id.c_str(), 0, 5, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr))
      << listed.id;
  EXPECT_EQ("latin", sink.Bytes());
  RecordingFileList second;
  ASSERT_EQ(0, o->GetFileList(folder.c_str(), &second, nullptr));
  ASSERT_EQ(1u, second.Count());
  EXPECT_EQ(listed.id, second.Entries()[0].id);
}

INSTANTIATE_TEST_SUITE_P(Servers, ALatin1Name,
                         ::testing::Values("vsftpd", "inetutils", "linux-ftpd"), ServerParamName);

ConformanceOptions OldServerOptions(const char *name, FtpServerBase *server) {
  ConformanceOptions o = FtpConformanceOptions(name);
  if (server)
    o.authJson = FtpAuth(server->Url(), server->account().name, server->account().password);
  return o;
}

bool Register() {
  if (!RunningAsRoot()) return true;  // the cases above say why they skip
  RegisterPluginConformance("FtpInetutils",
                            [] { return OldServerOptions("FtpInetutils", SharedInetutilsFtpd()); });
  RegisterPluginConformance("FtpLinuxFtpd",
                            [] { return OldServerOptions("FtpLinuxFtpd", SharedLinuxFtpd()); });
  return true;
}

const bool kRegistered = Register();

}  // namespace
