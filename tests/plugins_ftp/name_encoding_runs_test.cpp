// Autodetected name encodings against the fake FTP server: on a server that
// neither takes "OPTS UTF8 ON" nor lists UTF8, whose folders hold names in
// the local code page and in UTF-8, every run reads each name the same way
// and writes new names the same way, whichever folder it lists first and
// whatever an earlier run wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::UploadBytes;

const std::string kCafe = "caf\xc3\xa9 \xe2\x82\xac.txt";  // "café €.txt"
const std::string kNaive = "na\xc3\xafve.txt";             // "naïve.txt"

// A run of the sync: a new object, the folders listed in `order`.
struct RunOrder {
  const char *name;
  std::vector<std::string> folders;
};

class MixedFolders : public ::testing::TestWithParam<RunOrder> {
 protected:
  void SetUp() override {
    SetFrameLogger(&log);
    FakeFtpServer::Options options;
    options.utf8 = false;  // no UTF8 in FEAT, "OPTS UTF8 ON" refused
    options.mlsd = false;  // names in LIST lines
    server = std::make_unique<FakeFtpServer>(options);
    server->PutFile("/plain.txt", "ascii");
    server->PutFile("/latin/caf\xe9.txt", "code page");  // "café.txt" in CP1252
    server->PutFile("/utf/\xc3\xbc.txt", "utf-8");        // "ü.txt" in UTF-8
    server->PutFolder("/ours");
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  ProtocolHolder Run() {
    ProtocolHolder o = NewFtpObject(false);
    o->SetOpt("option_fields", OptionFields("Autodetect", false).c_str());
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url(), "tester", "secret").c_str()));
    return o;
  }
  std::vector<std::string> Names(IProtocol_V2 *o, const std::string &folder) {
    RecordingFileList list;
    EXPECT_EQ(0, o->GetFileList(folder.c_str(), &list, nullptr));
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    std::sort(names.begin(), names.end());
    return names;
  }

  MemoryLogger log;
  std::unique_ptr<FakeFtpServer> server;
};

TEST_P(MixedFolders, EveryRunReadsAndWritesNamesAlike) {
  // The first run lists the root (ASCII only) and stores a name only UTF-8
  // or the code page can hold.
  {
    ProtocolHolder first = Run();
    Names(first.get(), "/");
    _FS_FILE_V2 record;
    ASSERT_EQ(0, UploadBytes(first.get(), "/ours", kCafe, "first run", &record));
  }
  const std::vector<std::string> before = server->Names("/ours");

  // The next run lists the folders in this case's order.
  const std::map<std::string, std::vector<std::string>> shown = {
      {"/latin", {"caf\xc3\xa9.txt"}}, {"/utf", {"\xc3\xbc.txt"}}, {"/ours", {kCafe}}};
  ProtocolHolder next = Run();
  for (const std::string &folder : GetParam().folders)
    EXPECT_EQ(shown.at(folder), Names(next.get(), folder)) << folder;

  // The first run's file is found under its name, not stored again.
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(next.get(), "/ours", kCafe, "next run", &record));
  EXPECT_EQ(before, server->Names("/ours")) << "the same name went out as other bytes";
  // A new name goes out as the first run would have sent it.
  ASSERT_EQ(0, UploadBytes(next.get(), "/ours", kNaive, "new", &record));
  EXPECT_TRUE(server->HasFile("/ours/" + kNaive));
  EXPECT_EQ(kNaive, record.filename);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, MixedFolders,
    ::testing::Values(RunOrder{"CodePageFolderFirst", {"/latin", "/utf", "/ours"}},
                      RunOrder{"Utf8FolderFirst", {"/utf", "/latin", "/ours"}},
                      RunOrder{"OwnFolderFirst", {"/ours", "/latin", "/utf"}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
