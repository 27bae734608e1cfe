// Listings against a real vsftpd, which answers a LIST naming a folder it
// cannot read with that folder's own line ("d---------    2 ... locked") and
// one naming a folder that is not there with no line, both with "226
// Directory send OK.". Over plain FTP and explicit FTPS: no unreadable
// folder passes for a sub-folder of its own name or for an empty one, a
// folder that is gone reads as gone, and a folder that holds only a folder
// of its own name is listed whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

class VsftpdListings : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "vsftpd is started as root only";
    server = SharedVsftpd();
    ASSERT_NE(server, nullptr);
    SetFrameLogger(&log);
    folder = "/" + conformance::UniqueName("own");
    const std::string disk = server->home() + folder;
    for (const char *sub : {"", "/plain", "/same", "/same/same", "/locked", "/enter", "/enter [3]"})
      std::filesystem::create_directory(disk + sub);
    for (const char *file : {"/plain/p.txt", "/same/same/x.txt", "/locked/b.txt", "/enter/e.txt",
                             "/enter [3]/e.txt"})
      std::ofstream(disk + file) << file;
    ASSERT_TRUE(GiveToAccount(disk, server->account()));
    for (const auto &[sub, mode] :
         std::map<std::string, mode_t>{{"/locked", 0}, {"/enter", 0111}, {"/enter [3]", 0111}})
      chmod((disk + sub).c_str(), mode);
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  // An object signed in over the scheme of the case, at `root` on the server.
  ProtocolHolder Connect(const std::string &root = "") {
    ProtocolHolder o = NewFtpObject(false);
    o->SetOpt("ca_file", server->caFile().c_str());
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url(GetParam()) + root, server->account().name,
                                             server->account().password)
                                         .c_str()));
    return o;
  }

  void ExpectUnread(IProtocol_V2 *o, const std::string &id, const std::string &words) {
    SCOPED_TRACE(id);
    const Listed listed = List(o, id);
    EXPECT_EQ(1, listed.result) << "taken for a folder that can be read";
    EXPECT_EQ(std::vector<std::string>(), listed.names) << "never a folder of its own name";
    EXPECT_NE(std::string::npos, listed.reason.find("the folder cannot be read")) << listed.reason;
    EXPECT_NE(std::string::npos, listed.reason.find(words)) << listed.reason;
  }

  VsftpdServer *server = nullptr;
  MemoryLogger log;
  std::string folder;
};

TEST_P(VsftpdListings, UnreadableFoldersFailAndGoneOnesAreGone) {
  // The first listings of a signed-in object: nothing learnt before them.
  ProtocolHolder o = Connect();
  ExpectUnread(o.get(), folder + "/locked", "550 Failed to change directory.");
  // Listed from within, where vsftpd gives no line at all: the answer above
  // taught nothing against telling it.
  ExpectUnread(o.get(), folder + "/enter [3]", "failed to open directory");
  ExpectUnread(o.get(), folder + "/enter", "failed to open directory");
  EXPECT_EQ(std::vector<std::string>{"same"}, List(o.get(), folder + "/same").names);
  EXPECT_EQ(std::vector<std::string>{"x.txt"}, List(o.get(), folder + "/same/same").names);
  EXPECT_EQ(std::vector<std::string>{"p.txt"}, List(o.get(), folder + "/plain").names);
  for (const std::string &item : {folder + "/gone/x.txt", folder + "/gone/deeper/x.txt"}) {
    SCOPED_TRACE(item);
    _FS_FILE_V2 entry;
    entry.attr = 1;
    conformance::Extra extra(o.get());
    EXPECT_EQ(17, o->GetFileInfo(item.c_str(), &entry, &extra)) << extra.Text();
  }
  const Listed gone = List(o.get(), folder + "/gone");
  EXPECT_EQ(17, gone.result) << gone.reason;
  EXPECT_NE(std::string::npos, gone.reason.find("not there")) << gone.reason;
  // The same folders as the root of the server URL.
  ProtocolHolder locked = Connect(folder + "/locked");
  ExpectUnread(locked.get(), "/", "550 Failed to change directory.");
  _FS_FILE_V2 root;
  root.attr = 2;
  conformance::Extra extra(locked.get());
  EXPECT_EQ(1, locked->GetFileInfo("", &root, &extra));
  EXPECT_NE(std::string::npos, extra.Text().find("550 Failed to change directory.")) << extra.Text();
  ProtocolHolder same = Connect(folder + "/same");
  EXPECT_EQ(std::vector<std::string>{"same"}, List(same.get(), "/").names);
  EXPECT_EQ(std::vector<std::string>{"x.txt"}, List(same.get(), "/same").names);
}

INSTANTIATE_TEST_SUITE_P(Schemes, VsftpdListings, ::testing::Values("ftp", "ftps"));

}  // namespace
