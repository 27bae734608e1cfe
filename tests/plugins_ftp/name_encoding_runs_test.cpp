// Name encodings over several runs against the fake FTP server: a name a
// listing showed is written back in the bytes it was listed in, so a changed
// file replaces that item; a name written by one run reads back the same in
// every later run, whichever folder a run lists first and whatever names
// appear on the server between runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::ReadBytes;
using conformance::UploadBytes;

const std::string kCafe = "caf\xc3\xa9 \xe2\x82\xac.txt";  // "café €.txt"
const std::string kCafeCp1252 = "caf\xe9 \x80.txt";
const std::string kNaive = "na\xc3\xafve.txt";             // "naïve.txt"
const std::string kNaiveCp1252 = "na\xefve.txt";
const std::string kNihon = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // "日本.txt"
const std::string kLatinCafe = "caf\xc3\xa9.txt";           // "café.txt"

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class NameRuns : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  // A server in a LIST-only form (names in "ls -l" lines) that announces
  // UTF8 and takes "OPTS UTF8 ON", or does neither.
  void Start(bool utf8) {
    FakeFtpServer::Options options;
    options.utf8 = utf8;
    options.mlsd = false;
    server = std::make_unique<FakeFtpServer>(options);
  }
  // A run of the sync: a new object signed in with the profile's charset.
  ProtocolHolder Run(const std::string &charset = "Autodetect") {
    ProtocolHolder o = NewFtpObject(false);
    o->SetOpt("option_fields", OptionFields(charset, false).c_str());
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server->Url(), "tester", "secret").c_str()));
    return o;
  }
  std::vector<std::string> Names(IProtocol_V2 *o, const std::string &folder) {
    RecordingFileList list;
    EXPECT_EQ(0, o->GetFileList(folder.c_str(), &list, nullptr));
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    return Sorted(names);
  }

  MemoryLogger log;
  std::unique_ptr<FakeFtpServer> server;
};

struct ListedCase {
  const char *name;
  bool utf8;            // the server announces UTF8 and takes "OPTS UTF8 ON"
  const char *charset;  // the profile's choice
  std::string bytes;    // the server's bytes of "café.txt", written by another client
};

class ListedNameReplaced : public NameRuns, public ::testing::WithParamInterface<ListedCase> {};

// /latin holds "café.txt" in bytes another client wrote; the run lists it
// and uploads the changed local "café.txt": the folder holds one item
// afterwards, in the bytes it had, with the new content, and the next run
// lists it under the same name.
TEST_P(ListedNameReplaced, OneItemAfterwards) {
  const ListedCase &c = GetParam();
  Start(c.utf8);
  server->PutFolder("/latin");
  server->PutFile("/latin/" + c.bytes, "old content");
  server->PutFile("/latin/other.txt", "other");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ProtocolHolder o = Run(c.charset);
    EXPECT_EQ(Sorted({kLatinCafe, "other.txt"}), Names(o.get(), "/latin"));
    _FS_FILE_V2 record;
    const std::string content = "changed in run " + std::to_string(run);
    ASSERT_EQ(0, UploadBytes(o.get(), "/latin", kLatinCafe, content, &record));
    EXPECT_EQ(Sorted({c.bytes, "other.txt"}), server->Names("/latin")) << "replaced, not beside it";
    EXPECT_EQ(content, server->FileBytes("/latin/" + c.bytes));
    EXPECT_EQ(kLatinCafe, record.filename);
    EXPECT_EQ("/latin/" + kLatinCafe, record.id) << "its id is UTF-8 whatever its bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ListedNameReplaced,
    ::testing::Values(
        // Nothing in the root to go by: the Latin-1 name is still the one listed.
        ListedCase{"CodePageNameOnAServerWithoutUtf8", false, "Autodetect", "caf\xe9.txt"},
        // A server that stores the bytes each client sends, as proftpd does.
        ListedCase{"CodePageNameOnAUtf8Server", true, "Autodetect", "caf\xe9.txt"},
        // Written in UTF-8 by an earlier version on a server without UTF8.
        ListedCase{"Utf8NameOnAServerWithoutUtf8", false, "Autodetect", kLatinCafe},
        ListedCase{"CodePageNameWithLocalCharsetChosen", true, "Local charset", "caf\xe9.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

// Run 1 sees only ASCII in the root and stores new names; before run 2 the
// root gains a name in the code page. Run 2 reads run 1's names as run 1
// wrote them and writes them back in the same bytes: nothing goes up twice.
TEST_F(NameRuns, ANameAppearingInTheRootChangesNoOtherName) {
  Start(false);
  server->PutFile("/plain.txt", "ascii");
  server->PutFolder("/ours");
  const std::vector<std::string> written = Sorted({kCafe, kNihon});
  {
    ProtocolHolder first = Run();
    EXPECT_EQ(Sorted({"ours", "plain.txt"}), Names(first.get(), "/"));
    for (const std::string &name : written) {
      _FS_FILE_V2 record;
      ASSERT_EQ(0, UploadBytes(first.get(), "/ours", name, "run 1", &record)) << name;
      EXPECT_EQ(name, record.filename);
    }
    EXPECT_EQ(written, Names(first.get(), "/ours"));
  }
  const std::vector<std::string> stored = server->Names("/ours");
  server->PutFile("/r\xe9sum\xe9.txt", "another client's");  // "résumé.txt" in CP1252

  ProtocolHolder next = Run();
  EXPECT_EQ(Sorted({"ours", "plain.txt", "r\xc3\xa9sum\xc3\xa9.txt"}), Names(next.get(), "/"));
  EXPECT_EQ(written, Names(next.get(), "/ours")) << "run 1's names read back as written";
  for (const std::string &name : written) {
    _FS_FILE_V2 record;
    ASSERT_EQ(0, UploadBytes(next.get(), "/ours", name, "run 2", &record)) << name;
  }
  EXPECT_EQ(stored, server->Names("/ours")) << "the same names went out in the same bytes";
}

// A folder and files named in bytes that are not UTF-8 (Latin-1, and a byte
// CP1252 has no character for): their ids are UTF-8, and each id names its
// item in every later operation, also of a fresh object that has listed
// nothing yet (as in the next run of a sync), whose lookup reads the folders
// the id passes through.
TEST_F(NameRuns, IdsOfNamesNotInUtf8AreUtf8AndNameTheirItems) {
  const std::string depot = "/d\xc3\xa9p\xc3\xb4t";  // "/dépôt"
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "server with UTF8" : "server without UTF8");
    Start(utf8);
    server->PutFolder("/d\xe9p\xf4t");
    server->PutFile("/d\xe9p\xf4t/caf\xe9.txt", "latin");
    server->PutFile("/d\xe9p\xf4t/x\x81y.txt", "x81");
    std::map<std::string, std::string> ids;  // filename -> id
    {
      ProtocolHolder o = Run();
      RecordingFileList root;
      ASSERT_EQ(0, o->GetFileList("/", &root, nullptr));
      ASSERT_NE(nullptr, root.Find("d\xc3\xa9p\xc3\xb4t"));
      EXPECT_EQ(depot, root.Find("d\xc3\xa9p\xc3\xb4t")->id);
      RecordingFileList folder;
      ASSERT_EQ(0, o->GetFileList(depot.c_str(), &folder, nullptr));
      for (const auto &e : folder.Entries()) ids[e.filename] = e.id;
    }
    const std::map<std::string, std::string> expected = {
        {kLatinCafe, depot + "/" + kLatinCafe}, {"x\x81y.txt", depot + "/x\xc2\x81y.txt"}};
    EXPECT_EQ(expected, ids) << "UTF-8 ids; the filename of bytes no charset reads stays those bytes";

    ProtocolHolder fresh = Run();
    _FS_FILE_V2 info;
    info.attr = 1;
    const std::string cafe = depot + "/" + kLatinCafe;
    ASSERT_EQ(0, fresh->GetFileInfo(cafe.c_str(), &info, nullptr));
    EXPECT_EQ(cafe, info.id);
    EXPECT_EQ(kLatinCafe, info.filename);
    EXPECT_EQ(5, info.size);
    std::string bytes;
    EXPECT_EQ(0, ReadBytes(fresh.get(), cafe, 0, 5, &bytes));
    EXPECT_EQ("latin", bytes);
    EXPECT_EQ(0, ReadBytes(fresh.get(), depot + "/x\xc2\x81y.txt", 0, 3, &bytes));
    EXPECT_EQ("x81", bytes);
    _FS_FILE_V2 record;
    ASSERT_EQ(0, UploadBytes(fresh.get(), depot, "new.txt", "new", &record));
    EXPECT_EQ(depot + "/new.txt", record.id);
    EXPECT_EQ("new", server->FileBytes("/d\xe9p\xf4t/new.txt")) << "into the listed folder";
    ASSERT_EQ(0, UploadBytes(fresh.get(), depot, kLatinCafe, "changed", &record));
    EXPECT_EQ(cafe, record.id);
    EXPECT_EQ("changed", server->FileBytes("/d\xe9p\xf4t/caf\xe9.txt")) << "replaced in its bytes";
    _FS_FILE_V2 sub;
    sub.filename = "sub";
    ASSERT_EQ(0, fresh->CreateDirectoryW(depot.c_str(), &sub, nullptr));
    EXPECT_EQ(depot + "/sub", sub.id);
    EXPECT_EQ(std::vector<std::string>{"d\xe9p\xf4t"}, server->Names("/")) << "nothing made beside it";
  }
}

// A server that neither takes "OPTS UTF8 ON" nor lists UTF8, whose folders
// hold names in the local code page and in UTF-8: every run reads each name
// the same way and writes new names the same way, whichever folder it lists
// first and whatever an earlier run wrote.
struct RunOrder {
  const char *name;
  std::vector<std::string> folders;
};

class MixedFolders : public NameRuns, public ::testing::WithParamInterface<RunOrder> {
 protected:
  void SetUp() override {
    NameRuns::SetUp();
    Start(false);
    server->PutFile("/plain.txt", "ascii");
    server->PutFile("/latin/caf\xe9.txt", "code page");  // "café.txt" in CP1252
    server->PutFile("/utf/\xc3\xbc.txt", "utf-8");        // "ü.txt" in UTF-8
    server->PutFolder("/ours");
  }
};

TEST_P(MixedFolders, EveryRunReadsAndWritesNamesAlike) {
  // The first run lists the root (ASCII only) and stores a name.
  {
    ProtocolHolder first = Run();
    Names(first.get(), "/");
    _FS_FILE_V2 record;
    ASSERT_EQ(0, UploadBytes(first.get(), "/ours", kCafe, "first run", &record));
  }
  const std::vector<std::string> before = server->Names("/ours");
  EXPECT_EQ(std::vector<std::string>{kCafeCp1252}, before) << "in the local charset";

  // The next run lists the folders in this case's order.
  const std::map<std::string, std::vector<std::string>> shown = {
      {"/latin", {kLatinCafe}}, {"/utf", {"\xc3\xbc.txt"}}, {"/ours", {kCafe}}};
  ProtocolHolder next = Run();
  for (const std::string &folder : GetParam().folders)
    EXPECT_EQ(shown.at(folder), Names(next.get(), folder)) << folder;

  // The first run's file is found under its name, not stored again.
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(next.get(), "/ours", kCafe, "next run", &record));
  EXPECT_EQ(before, server->Names("/ours")) << "the same name went out as other bytes";
  // A new name goes out as the first run would have sent it.
  ASSERT_EQ(0, UploadBytes(next.get(), "/ours", kNaive, "new", &record));
  EXPECT_TRUE(server->HasFile("/ours/" + kNaiveCp1252));
  EXPECT_EQ(kNaive, record.filename);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, MixedFolders,
    ::testing::Values(RunOrder{"CodePageFolderFirst", {"/latin", "/utf", "/ours"}},
                      RunOrder{"Utf8FolderFirst", {"/utf", "/latin", "/ours"}},
                      RunOrder{"OwnFolderFirst", {"/ours", "/latin", "/utf"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Names that show alike (one name in two encodings), files and folders:
// every listed entry reaches its own item by the id it was listed under,
// in a later run too (a fresh object), or its id names nothing and every
// operation on it says why; none reaches another entry's item.
struct TwinCase {
  const char *name;
  bool utf8;            // the server announces UTF8 and takes "OPTS UTF8 ON"
  const char *charset;  // the profile's choice
  bool percentName;     // a third file is named as the twin's "%XX" id form
};

class TwinNames : public NameRuns, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(TwinNames, EachReachesItsOwnItemOrNone) {
  const TwinCase &c = GetParam();
  Start(c.utf8);
  // The content of each file tells which one it is.
  std::map<std::string, std::string> files = {
      {"/caf\xe9.txt", "latin-1 file"},
      {"/caf\xc3\xa9.txt", "utf-8 file, longer"},
      {"/d\xe9p/in.txt", "in the latin-1 folder"},
      {"/d\xc3\xa9p/in.txt", "in the utf-8 folder, longer"}};
  if (c.percentName) files["/caf%E9.txt"] = "named as an id form";
  server->PutFolder("/d\xe9p");
  server->PutFolder("/d\xc3\xa9p");
  for (const auto &[path, bytes] : files) server->PutFile(path, bytes);
  std::set<std::string> reached;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    reached.clear();
    ProtocolHolder o = Run(c.charset);
    RecordingFileList top;
    ASSERT_EQ(0, o->GetFileList("/", &top, nullptr));
    EXPECT_EQ(files.size(), top.Count()) << "every entry listed (two files are in the folders)";
    std::vector<std::string> ids;
    for (const auto &entry : top.Entries()) {
      if (entry.attr != FS_ATTR_FOLDER) {
        ids.push_back(entry.id);
        continue;
      }
      RecordingFileList inner;
      conformance::Extra extra(o.get());
      const int listed = o->GetFileList(entry.id.c_str(), &inner, &extra);
      if (listed != 0) {
        EXPECT_FALSE(extra.Text().empty()) << entry.id << " fails without a reason";
        continue;
      }
      for (const auto &child : inner.Entries()) ids.push_back(child.id);
    }
    for (const std::string &id : ids) {
      SCOPED_TRACE(id);
      _FS_FILE_V2 info;
      conformance::Extra extra(o.get());
      const int found = o->GetFileInfo(id.c_str(), &info, &extra);
      std::string bytes;
      const int read = ReadBytes(o.get(), id, 0, found == 0 ? info.size : 1, &bytes);
      if (found != 0) {
        EXPECT_EQ(23, found);
        EXPECT_FALSE(extra.Text().empty()) << "no id, and no reason";
        EXPECT_NE(0, read);
        continue;
      }
      EXPECT_EQ(0, read);
      EXPECT_TRUE(reached.insert(bytes).second) << "reached twice: " << bytes;
    }
  }
  // Each item by one id; only a file whose id form another name takes stays out.
  EXPECT_EQ(files.size() - (c.percentName ? 1 : 0), reached.size());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TwinNames,
    ::testing::Values(TwinCase{"Utf8Server", true, "Autodetect", false},
                      TwinCase{"ServerWithoutUtf8", false, "Autodetect", false},
                      TwinCase{"LocalCharsetChosen", false, "Local charset", false},
                      TwinCase{"TwinIdFormIsAListedName", true, "Autodetect", true}),
    [](const auto &info) { return std::string(info.param.name); });

// With "Local charset", an upload of "Ã©.txt" (its bytes are the UTF-8 of
// "é.txt") beside the listed Latin-1 "é.txt": the id handed back reaches
// the new file, and the listed file stays reachable by its own id.
TEST_F(NameRuns, AnUploadNeverHandsBackAnotherItemsId) {
  Start(false);
  server->PutFile("/\xe9.txt", "listed latin-1 file");
  ProtocolHolder o = Run("Local charset");
  RecordingFileList list;
  ASSERT_EQ(0, o->GetFileList("/", &list, nullptr));
  ASSERT_EQ(1u, list.Count());
  const std::string listedId = list.Entries()[0].id;
  _FS_FILE_V2 record;
  ASSERT_EQ(0, UploadBytes(o.get(), "/", "\xc3\x83\xc2\xa9.txt", "uploaded", &record));
  EXPECT_EQ("uploaded", server->FileBytes("/\xc3\xa9.txt"));
  EXPECT_NE(listedId, record.id);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ProtocolHolder later = run == 0 ? nullptr : Run("Local charset");
    IProtocol_V2 *object = run == 0 ? o.get() : later.get();
    std::string bytes;
    EXPECT_EQ(0, ReadBytes(object, record.id, 0, 8, &bytes));
    EXPECT_EQ("uploaded", bytes);
    EXPECT_EQ(0, ReadBytes(object, listedId, 0, 19, &bytes));
    EXPECT_EQ("listed latin-1 file", bytes);
  }
}

// A folder holds "café.txt" in Latin-1 bytes (another client's file) and in
// UTF-8. Where both show as "café.txt", an upload, a rename and a new folder
// under that name are refused with the reason and write nothing, whatever
// bytes a new name would go out in; where the profile's charset shows them
// apart, the upload writes the one listed as "café.txt" and nothing else.
struct ShownTwiceCase {
  const char *name;
  bool utf8;            // the server announces UTF8 and takes "OPTS UTF8 ON"
  const char *charset;  // the profile's choice
  const char *written;  // the bytes the upload replaces; null: none
};

class NameShownTwice : public NameRuns, public ::testing::WithParamInterface<ShownTwiceCase> {};

TEST_P(NameShownTwice, IsWrittenOnlyWhereOneItemShowsIt) {
  const ShownTwiceCase &c = GetParam();
  Start(c.utf8);
  const std::string latin = "/f/caf\xe9.txt";
  const std::string utf = "/f/" + kLatinCafe;
  server->PutFolder("/f");
  server->PutFile(latin, "FOREIGN latin1");
  server->PutFile(utf, "server utf-8");
  server->PutFile("/f/other.txt", "other");
  const std::vector<std::string> before = server->Names("/f");
  ProtocolHolder o = Run(c.charset);
  RecordingFileList list;
  ASSERT_EQ(0, o->GetFileList("/f", &list, nullptr));
  _FS_FILE_V2 record;
  std::string why;
  const int uploaded = UploadBytes(o.get(), "/f", kLatinCafe, "LOCAL new", &record, nullptr,
                                   nullptr, false, &why);
  std::string otherId;
  for (const auto &e : list.Entries())
    if (e.filename == "other.txt") otherId = e.id;
  if (!c.written) {
    EXPECT_EQ(23, uploaded);
    EXPECT_NE(std::string::npos, why.find("two items")) << why;
    EXPECT_EQ("FOREIGN latin1", server->FileBytes(latin));
    EXPECT_EQ("server utf-8", server->FileBytes(utf));
    _FS_FILE_V2 renamed;
    renamed.filename = kLatinCafe;
    EXPECT_EQ(23, o->Rename(otherId.c_str(), "/f", &renamed, nullptr));
    _FS_FILE_V2 folder;
    folder.filename = kLatinCafe;
    EXPECT_EQ(23, o->CreateDirectoryW("/f", &folder, nullptr));
    EXPECT_EQ("other", server->FileBytes("/f/other.txt"));
    EXPECT_EQ(before, server->Names("/f")) << "nothing written beside them";
    return;
  }
  ASSERT_EQ(0, uploaded) << why;
  const std::string written = "/f/" + std::string(c.written);
  EXPECT_EQ("LOCAL new", server->FileBytes(written));
  EXPECT_EQ(written == latin ? "server utf-8" : "FOREIGN latin1",
            server->FileBytes(written == latin ? utf : latin));
  EXPECT_EQ(before, server->Names("/f"));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NameShownTwice,
    ::testing::Values(ShownTwiceCase{"ServerWithoutUtf8", false, "Autodetect", nullptr},
                      ShownTwiceCase{"Utf8Server", true, "Autodetect", nullptr},
                      // CP1252 shows the UTF-8 bytes as "cafÃ©.txt".
                      ShownTwiceCase{"LocalCharsetChosen", false, "Local charset", "caf\xe9.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
