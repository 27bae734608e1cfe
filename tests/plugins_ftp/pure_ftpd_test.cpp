// libftp.so against pure-ftpd, as Debian ships it and chrooted with dot
// files shown: the shared conformance suite through the real .so file, and
// names that begin a write command's argument with a blank. pure-ftpd stores
// such an item (STOR, RNTO, MKD) with "_" for the blank while it looks the
// name up as sent in every other command: a new name beside its "_" twin,
// at the top of the login folder or sent from within a pattern-named
// folder, a new folder named so, and anything into a folder named with a
// blank beside its "_" twin, are refused before anything is written
// anywhere. So are names that end in a blank or hold DEL, which it stores
// with "_" there, beside their "_" twins. proftpd without its jail, which keeps
// such names, stores them under their own names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

// Every item below `root` on disk by relative path ("d/" for a folder: "").
std::map<std::string, std::string> DiskTree(const std::string &root) {
  std::map<std::string, std::string> tree;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string().substr(root.size() + 1);
    if (entry.is_directory()) {
      tree[path + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[path] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

class LeadingBlanks : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the FTP servers are started as root only";
    server = SharedFtpServerNamed(GetParam());
    ASSERT_NE(server, nullptr);
  }

  bool KeepsBlanks() const { return std::string(GetParam()) == "proftpd-unjailed"; }

  // Files (path from the top -> bytes; a path ending in "/" a folder) on
  // the server's disk, given to the account.
  void Put(const std::map<std::string, std::string> &items) {
    for (const auto &[path, bytes] : items) {
      const std::filesystem::path full = server->home() + "/" + path;
      std::filesystem::create_directories(path.back() == '/' ? full : full.parent_path());
      if (path.back() != '/') std::ofstream(full, std::ios::binary) << bytes;
    }
    ASSERT_TRUE(GiveToAccount(server->home(), server->account()));
  }

  // An object signed in at the top of the address (the login folder).
  ProtocolHolder Connect() {
    ProtocolHolder o = NewFtpObject(false);
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url(), server->account().name,
                                             server->account().password)
                                         .c_str()));
    return o;
  }

  FtpServerBase *server = nullptr;
};

// Each write whose name would begin the command's argument with a blank:
// on pure-ftpd refused with the reason, its "_" twin keeping its bytes, and
// nothing new anywhere (no temporary, no folder of ours); on proftpd stored
// under its own name beside the twin. A plain name still goes up.
TEST_P(LeadingBlanks, NeverWriteOntoTheUnderscoredTwin) {
  const std::string u = conformance::UniqueName("b");
  const std::string photos = "Photos [2020]" + u;
  Put({{"_h1lead" + u + ".txt", "theirs 1"},
       {photos + "/_~lead", "theirs 2"},
       {photos + "/a.txt", "renamed"},
       {"_r3 root" + u + "/kept.txt", "theirs 3"},
       {" r3 root" + u + "/", ""},
       {"_r4 dir" + u + "/kept.txt", "theirs 4"},
       {photos + "/end" + u + "_", "theirs 5"},
       {"x" + u + "_y", "theirs 6"}});
  const std::map<std::string, std::string> before = DiskTree(server->home());
  ProtocolHolder o = Connect();
  struct Case {
    std::string what;
    std::function<int(std::string *reason)> write;
    std::string made;  // where proftpd holds the item afterwards ("d/" a folder)
    std::string bytes;
  };
  auto upload = [&](const std::string &parent, const std::string &name, const std::string &bytes) {
    return [&o, parent, name, bytes](std::string *reason) {
      _FS_FILE_V2 record;
      return conformance::UploadBytes(o.get(), parent, name, bytes, &record, nullptr, nullptr,
                                      false, reason);
    };
  };
  auto makeFolder = [&](const std::string &parent, const std::string &name) {
    return [&o, parent, name](std::string *reason) {
      _FS_FILE_V2 entry;
      entry.filename = name;
      conformance::Extra extra(o.get());
      const int rc = o->CreateDirectoryW(parent.c_str(), &entry, &extra);
      *reason = extra.Text();
      return rc;
    };
  };
  const std::vector<Case> cases = {
      {"upload at the top", upload("/", " h1lead" + u + ".txt", "mine 1"),
       " h1lead" + u + ".txt", "mine 1"},
      {"upload named from within its folder", upload("/" + photos, " ~lead", "mine 2"),
       photos + "/ ~lead", "mine 2"},
      {"rename named from within its folder",
       [&](std::string *reason) {
         _FS_FILE_V2 entry;
         entry.filename = " ~lead";
         conformance::Extra extra(o.get());
         const int rc = o->Rename(("/" + photos + "/a.txt").c_str(), ("/" + photos).c_str(),
                                  &entry, &extra);
         *reason = extra.Text();
         return rc;
       },
       "", ""},
      {"folder at the top", makeFolder("/", " r4 dir" + u), " r4 dir" + u + "/", ""},
      {"upload ending in a blank", upload("/" + photos, "end" + u + " ", "mine 5"),
       photos + "/end" + u + " ", "mine 5"},
      {"upload holding DEL", upload("/", "x" + u + "\x7fy", "mine 6"), "x" + u + "\x7fy",
       "mine 6"},
      {"upload into a folder named with a blank", upload("/ r3 root" + u, "x.txt", "mine 3"),
       " r3 root" + u + "/x.txt", "mine 3"},
      {"folder in a folder named with a blank", makeFolder("/ r3 root" + u, "sub"),
       " r3 root" + u + "/sub/", ""},
  };
  std::map<std::string, std::string> expected = before;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    const int rc = c.write(&reason);
    if (KeepsBlanks()) {
      EXPECT_EQ(0, rc) << reason;
      if (!c.made.empty()) expected[c.made] = c.bytes;
      continue;
    }
    EXPECT_EQ(23, rc);
    EXPECT_NE(std::string::npos, reason.find("does not keep this name")) << reason;
  }
  if (KeepsBlanks()) {
    // The rename took the place of the upload's " ~lead".
    expected.erase(photos + "/a.txt");
    expected[photos + "/ ~lead"] = "renamed";
  }
  EXPECT_EQ(expected, DiskTree(server->home()));
  _FS_FILE_V2 plain;
  EXPECT_EQ(0, conformance::UploadBytes(o.get(), "/" + photos, "plain.txt", "plain", &plain));
}

INSTANTIATE_TEST_SUITE_P(Servers, LeadingBlanks,
                         ::testing::Values("pure-ftpd", "pure-ftpd-chrooted", "proftpd-unjailed"),
                         ServerParamName);

bool Register() {
  if (!RunningAsRoot()) return true;  // the cases above say why they skip
  RegisterPluginConformance(
      "FtpPureFtpd", [] { return FtpConformanceOptions("FtpPureFtpd", SharedPureFtpd()); });
  RegisterPluginConformance("FtpChrootedPureFtpd", [] {
    return FtpConformanceOptions("FtpChrootedPureFtpd", SharedChrootedPureFtpd());
  });
  return true;
}

const bool kRegistered = Register();

}  // namespace
