// The plug-in against the older servers an inetd starts once per
// connection, GNU inetutils ftpd and linux-ftpd. Both hand LIST's argument
// to ls, which splits it at blanks ("LIST -a a/sp dir" lists the sibling
// "a/sp" and says "dir: No such file or directory") and reads "\" as
// quoting the next character ("a\b" lists "ab"), and neither announces
// UTF8. Folders named with a blank are listed whole, beside a folder named
// by their first word or not, and as the root of the address; folders
// named with "\" are listed as themselves; a name stored in Latin-1 (on
// vsftpd as well) is listed under an id that finds the file again. Against
// proftpd as Debian ships it, which does not lock its users into their home
// folder ("/" is the machine's root), the top of the address is the login
// folder; a folder named "~" at the top (proftpd reads "~/" as the login
// folder) is listed, read and written as itself on every server. The shared
// conformance suite holds on both older servers and at the top of proftpd
// without its jail.
#include <gtest/gtest.h>

#include <algorithm>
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

// --- The top of proftpd without its jail ---

// The cases at the top of the server's address rather than in a folder of
// the test's own.
class AtTheTop : public OldStyleServer {
 protected:
  void SetUp() override {
    OldStyleServer::SetUp();
    folder.clear();
  }
};

using UnjailedTop = AtTheTop;

// The top lists the login folder's own entries (never the machine's "/"),
// a folder one below it is found as the sync folder, and a folder made at
// the top is found where it was made.
TEST_P(UnjailedTop, IsTheLoginFolder) {
  const std::string docs = conformance::UniqueName("docs");
  Put({{docs + "/in.txt", "in docs"}, {"top-file.txt", "top"}});
  ProtocolHolder o = Connect();
  const Listed top = List(o.get(), "");
  ASSERT_EQ(0, top.result) << top.reason;
  std::vector<std::string> expected;
  for (const auto &entry : std::filesystem::directory_iterator(server->home()))
    expected.push_back(entry.path().filename().string());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names = top.names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(expected, names);

  ProtocolHolder fresh = Connect();
  _FS_FILE_V2 record;
  record.attr = 2;
  conformance::Extra extra(fresh.get());
  EXPECT_EQ(0, fresh->GetFileInfo(("/" + docs).c_str(), &record, &extra)) << extra.Text();
  EXPECT_EQ(2u, record.attr);
  EXPECT_EQ(std::vector<std::string>{"in.txt"}, List(fresh.get(), "/" + docs).names);

  _FS_FILE_V2 made;
  made.filename = conformance::UniqueName("made");
  conformance::Extra madeExtra(fresh.get());
  EXPECT_EQ(0, fresh->CreateDirectoryW("", &made, &madeExtra)) << madeExtra.Text();
  EXPECT_TRUE(std::filesystem::is_directory(server->home() + "/" + made.filename));
}

INSTANTIATE_TEST_SUITE_P(Servers, UnjailedTop, ::testing::Values("proftpd-unjailed"),
                         ServerParamName);

// --- A folder named "~" at the top ---

using TildeAtTheTop = AtTheTop;

// "~/<x>/t.txt" beside "<x>/r.txt": the folder "~" and its "<x>" list
// their own entries, its file reads its own bytes, and what is written into
// it lands there.
TEST_P(TildeAtTheTop, IsListedAndReadAsItself) {
  const std::string other = conformance::UniqueName("other");
  Put({{"~/" + other + "/t.txt", "tilde's own"}, {other + "/r.txt", "the top's"}});
  ProtocolHolder o = Connect();
  const Listed inside = List(o.get(), "/~/" + other);
  EXPECT_EQ(0, inside.result) << inside.reason;
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, inside.names);
  const Listed tilde = List(o.get(), "/~");
  EXPECT_EQ(0, tilde.result) << tilde.reason;
  EXPECT_NE(tilde.names.end(), std::find(tilde.names.begin(), tilde.names.end(), other));
  _FS_FILE_V2 record;
  record.attr = 2;
  EXPECT_EQ(0, o->GetFileInfo(("/~/" + other).c_str(), &record, nullptr));
  std::string bytes;
  EXPECT_EQ(0, conformance::ReadBytes(o.get(), "/~/" + other + "/t.txt", 0, 11, &bytes));
  EXPECT_EQ("tilde's own", bytes);
  // Written into the folder "~", never into the top's own.
  _FS_FILE_V2 made;
  made.filename = "new";
  conformance::Extra extra(o.get());
  EXPECT_EQ(0, o->CreateDirectoryW(("/~/" + other).c_str(), &made, &extra)) << extra.Text();
  _FS_FILE_V2 up;
  EXPECT_EQ(0, conformance::UploadBytes(o.get(), "/~/" + other + "/new", "n.txt", "new", &up));
  EXPECT_EQ(std::vector<std::string>{"n.txt"}, List(o.get(), "/~/" + other + "/new").names);
  EXPECT_TRUE(std::filesystem::exists(server->home() + "/~/" + other + "/new/n.txt"));
  EXPECT_FALSE(std::filesystem::exists(server->home() + "/" + other + "/new"));
}

INSTANTIATE_TEST_SUITE_P(Servers, TildeAtTheTop,
                         ::testing::Values("proftpd", "proftpd-unjailed", "vsftpd", "inetutils",
                                           "linux-ftpd", "pure-ftpd", "pure-ftpd-chrooted"),
                         ServerParamName);

// --- A folder named with "\" on servers that hand LIST to "ls" ---

using BackslashFolders = OldStyleServer;

TEST_P(BackslashFolders, AreListedAsThemselves) {
  Put({{"beside/a\\b/own.txt", "own"},
       {"beside/ab/other.txt", "other"},
       {"alone/x\\y/only.txt", "only"},
       {"twice/p\\\\q/deep.txt", "deep"},
       {"twice/p\\q/", ""}});
  ProtocolHolder o = Connect();
  struct Case {
    std::string folder;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"/beside/a\\b", {"own.txt"}},
      {"/beside/ab", {"other.txt"}},
      {"/alone/x\\y", {"only.txt"}},
      {"/twice/p\\\\q", {"deep.txt"}},
      {"/twice/p\\q", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    const Listed listed = List(o.get(), folder + c.folder);
    EXPECT_EQ(0, listed.result) << listed.reason;
    EXPECT_EQ(c.names, listed.names);
  }
  std::string bytes;
  EXPECT_EQ(0, conformance::ReadBytes(o.get(), folder + "/beside/a\\b/own.txt", 0, 3, &bytes));
  EXPECT_EQ("own", bytes);
}

INSTANTIATE_TEST_SUITE_P(Servers, BackslashFolders, ::testing::Values("inetutils", "linux-ftpd"),
                         ServerParamName);

bool Register() {
  if (!RunningAsRoot()) return true;  // the cases above say why they skip
  RegisterPluginConformance("FtpInetutils",
                            [] { return FtpConformanceOptions("FtpInetutils", SharedInetutilsFtpd()); });
  RegisterPluginConformance("FtpLinuxFtpd",
                            [] { return FtpConformanceOptions("FtpLinuxFtpd", SharedLinuxFtpd()); });
  RegisterPluginConformance("FtpUnjailedProftpd", [] {
    return FtpConformanceOptions("FtpUnjailedProftpd", SharedUnjailedProftpd());
  });
  return true;
}

const bool kRegistered = Register();

}  // namespace
