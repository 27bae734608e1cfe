// End to end through the real loader, engine and plug-ins: a nested local
// tree with non-ASCII names, dotfiles, a dot folder and an empty file into
// the WebDAV folder of Apache (Digest), nginx (Basic) and lighttpd (Digest),
// and back into a new local folder. Byte for byte both ways; the copy back
// carries the server's times to the second (these servers keep their own
// times: nothing can set them); a second run each way copies nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/json_object.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// Where a server's DAV folder is and how to sign in there.
struct DavSite {
  std::string url, user, password, folder;
};

struct DavKind {
  const char *name;
  std::string (*cannotRun)();
  DavSite (*start)();  // throws when the server does not start
  // nginx's dav-ext module lists no name beginning with "." (it stores and
  // serves them all the same), so a client never sees them there.
  bool listsDotNames;
  // Whether the server serves the file a link on its disk leads to (the
  // kit's Apache has no FollowSymLinks).
  bool followsLinks;
};
void PrintTo(const DavKind &kind, std::ostream *os) { *os << kind.name; }

template <class Server>
DavSite Loopback() {
  std::string why;
  Server *s = SharedServer<Server>(&why);
  if (!s) throw std::runtime_error(why);
  return {s->Url(), s->User(), s->Password(), s->Folder()};
}

DavSite Apache() {
  std::string why;
  ApacheDavServer *s = SharedApacheDav(&why);
  if (!s) throw std::runtime_error(why);
  return {s->Url(ApacheDavServer::kDigest), s->User(), s->Password(), s->Folder()};
}

const DavKind kKinds[] = {
    {"Apache", ApacheDavServer::CannotRun, Apache, true, false},
    {"Nginx", NginxDavServer::CannotRun, Loopback<NginxDavServer>, false, true},
    {"Lighttpd", LighttpdDavServer::CannotRun, Loopback<LighttpdDavServer>, true, true},
};

bool IsDotPath(const std::string &relative) {
  return relative[0] == '.' || relative.find("/.") != std::string::npos;
}

// Every entry of both trees, folders too; the same bytes, and the same
// times when asked. Entries below a dot name count only when `dotNames`.
void ExpectSameTree(const std::string &a, const std::string &b, bool times, bool dotNames) {
  std::map<std::string, TreeEntry> from = ReadTree(a), to = ReadTree(b);
  for (auto *tree : {&from, &to})
    for (auto it = tree->begin(); it != tree->end();)
      it = !dotNames && IsDotPath(it->first) ? tree->erase(it) : std::next(it);
  std::vector<std::string> namesFrom, namesTo;
  for (const auto &e : from) namesFrom.push_back(e.first);
  for (const auto &e : to) namesTo.push_back(e.first);
  ASSERT_EQ(namesFrom, namesTo) << a << " against " << b;
  for (const auto &e : from) {
    const TreeEntry &other = to[e.first];
    EXPECT_EQ(e.second.folder, other.folder) << e.first;
    if (e.second.folder) continue;
    EXPECT_TRUE(e.second.bytes == other.bytes) << e.first << " differs";
    if (times) EXPECT_EQ(e.second.mtime, other.mtime) << e.first;
  }
}

class DavServerSync : public ::testing::TestWithParam<DavKind> {
 protected:
  void SetUp() override {
    const std::string why = GetParam().cannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    try {
      site = GetParam().start();
    } catch (const std::exception &e) {
      FAIL() << e.what();
    }
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    webdav = registry.Find("dav");
    ASSERT_TRUE(pebblefold && webdav) << "plug-ins missing in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    src = dir / "src";
    MakeFolder(src);
    int64_t when = 1600000000;
    for (const auto &file : Files()) WriteFile(src + "/" + file.first, file.second, when += 100);
  }

  // The tree: 10 files in 9 folders (one holding only a folder of its name).
  static std::map<std::string, std::string> Files() {
    return {
        {"top.txt", "top level"},
        {"same/same/x.txt", "in a folder of its parent's name"},
        {"empty.dat", ""},
        {".dotfile", "a hidden file"},
        {"a/b/deep name.txt", "two levels down"},
        {"a/.config/settings", "hidden folder's file"},
        {"\xc3\xbc" "ber/\xe6\x97\xa5\xe6\x9c\xac.txt", "Japanese name"},
        {"\xc3\xbc" "ber/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82.txt", "accents, euro, emoji"},
        {"\xc3\xbc" "ber/100% sure & #1.txt", "percent, ampersand, hash"},
        {"big/chunks.bin", PatternBytes(3 * 1024 * 1024 + 17, 8)},
    };
  }
  size_t ListedFiles() const {
    size_t n = 0;
    for (const auto &file : Files()) n += GetParam().listsDotNames || !IsDotPath(file.first);
    return n;
  }

  std::string Side(const std::string &target) const {
    JsonObject side(SideJson("dav", target).c_str());
    side.Set("auth", DavAuth(site.url, site.user, site.password));
    return side.ToString();
  }
  std::shared_ptr<_SYNCOBJ> Profile(Protocol *from, const std::string &fromSide, Protocol *to,
                                    const std::string &toSide) {
    return MakeProfile(from, to,
                       "{\"name\":\"dav\",\"from\":" + fromSide + ",\"to\":" + toSide +
                           ",\"strategy\":{\"burst\":false,\"thread\":3},\"time\":{\"type\":"
                           "\"manual\"}}");
  }
  // Two runs: the first copies `files` and fails none, the second copies
  // nothing and fails nothing.
  void RunTwice(const std::shared_ptr<_SYNCOBJ> &profile, size_t files) {
    RunResult first = RunEngine(profile, window, services);
    ASSERT_EQ(0, first.run);
    EXPECT_TRUE(first.outcome.Success()) << log.Text();
    EXPECT_EQ(files, first.outcome.files);
    EXPECT_EQ(0u, first.outcome.failed) << log.Text();
    RunResult second = RunEngine(profile, window, services);
    ASSERT_EQ(0, second.run);
    EXPECT_EQ(0u, second.outcome.files) << "a second run copies nothing";
    EXPECT_EQ(0u, second.outcome.failed) << log.Text();
  }

  DavSite site;
  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr, *webdav = nullptr;
  SyncServices services;
  TempDir dir;
  std::string src;
  TestWindow window;
};

TEST_P(DavServerSync, NestedTreeUpAndBackByteForByte) {
  const bool dots = GetParam().listsDotNames;
  _FS_FILE_V2 folder;
  folder.filename = "e2e " + NewGuid().substr(1, 8);
  {
    DavObject maker = NewDavObject();
    ASSERT_EQ(0, maker->Connect(nullptr, DavAuth(site.url, site.user, site.password).c_str()));
    ASSERT_EQ(0, maker->CreateDirectoryW("", &folder, nullptr));
  }
  const std::string side = Side(folder.id);
  RunTwice(Profile(pebblefold, SideJson("pebblefold", src), webdav, side), Files().size());
  // Every byte reached the server's disk, dot names too.
  ExpectSameTree(src, site.folder + folder.id, false, true);

  const std::string back = dir / "back";
  MakeFolder(back);
  RunTwice(Profile(webdav, side, pebblefold, SideJson("pebblefold", back)), ListedFiles());
  ExpectSameTree(src, back, false, dots);
  // The copies carry the times the server keeps, to the second.
  ExpectSameTree(site.folder + folder.id, back, true, dots);
}

// Down from a server folder holding a folder the server cannot read (no
// rights for the server's account), an empty folder and one named like a
// pattern: the unreadable one is a failed folder with the server's reason
// (lighttpd answers it with a 207 about the folder alone, its properties
// refused with 403), so the run is not "ok"; the others come down as they are.
TEST_P(DavServerSync, AnUnreadableSourceFolderFailsAndTheOthersComeDown) {
  _FS_FILE_V2 folder;
  folder.filename = "unread " + NewGuid().substr(1, 8);
  {
    DavObject maker = NewDavObject();
    ASSERT_EQ(0, maker->Connect(nullptr, DavAuth(site.url, site.user, site.password).c_str()));
    ASSERT_EQ(0, maker->CreateDirectoryW("", &folder, nullptr));
    for (const char *name : {"empty", "locked", "br [1]"}) {
      _FS_FILE_V2 inner;
      inner.filename = name;
      ASSERT_EQ(0, maker->CreateDirectoryW(folder.id.c_str(), &inner, nullptr)) << name;
      if (std::string(name) == "empty") continue;
      _FS_FILE_V2 record;
      ASSERT_EQ(0, UploadText(maker.get(), inner.id, "inside.txt", name, &record)) << name;
    }
  }
  const std::string locked = site.folder + folder.id + "/locked";
  ASSERT_EQ(0, chmod(locked.c_str(), 0));
  const std::string back = dir / "back";
  MakeFolder(back);
  RowRecorder rows;
  const RunResult run = RunEngine(Profile(webdav, Side(folder.id), pebblefold, SideJson("pebblefold", back)),
                                  window, services, &rows);
  chmod(locked.c_str(), 0755);
  ASSERT_EQ(0, run.run);
  EXPECT_FALSE(run.outcome.Success()) << "the run is not ok";
  const std::vector<std::string> told = rows.Reasons();
  ASSERT_EQ(1u, told.size()) << log.Text();
  EXPECT_EQ(0u, told[0].find("Folder cannot be listed : ")) << told[0];
  EXPECT_EQ(std::vector<std::string>(), rows.RowsWithoutReason());
  std::vector<std::string> copied;
  for (const auto &entry : ReadTree(back)) copied.push_back(entry.first);
  EXPECT_EQ((std::vector<std::string>{"br [1]/", "br [1]/inside.txt", "empty/", "locked/"}), copied);
  EXPECT_EQ("br [1]", ReadFile(back + "/br [1]/inside.txt"));
}

// Down from a server folder holding links to files, which lighttpd lists
// with the link's own length (the length of the path it holds) while a GET
// sends the file it leads to: each link comes down as that file, whole,
// whether the listed length is shorter than the file (a small file, and one
// of megabytes that streams while it is uploaded) or longer; nothing fails,
// and a second run copies nothing and leaves every file whole.
TEST_P(DavServerSync, LinksToFilesComeDownWholeWhateverLengthTheListingGives) {
  if (!GetParam().followsLinks) GTEST_SKIP() << "the server does not follow links";
  const std::string name = "links " + NewGuid().substr(1, 8);
  const std::string disk = site.folder + "/" + name;
  MakeFolder(disk);
  const std::string big = PatternBytes(3 * 1024 * 1024 + 17, 5);
  const std::map<std::string, std::string> files = {
      {"data.txt", "hello world\n"},
      {"v", "0123456789"},
      {"\xc3\xa9", "abcd\xc3\xa9"},
      {"tiny.txt", "abc"},
      {"big.bin", big},
  };
  // Link -> the path it holds: 8, 1, 2 bytes for files of 12, 10 and 6;
  // 20 bytes for a file of 3; 7 bytes for one of 3 MiB.
  const std::map<std::string, std::string> links = {
      {"l", "data.txt"},
      {"k", "v"},
      {"n", "\xc3\xa9"},
      {"far", "././././././/tiny.txt"},
      {"bl", "big.bin"},
  };
  for (const auto &file : files) WriteFile(disk + "/" + file.first, file.second, 1600000000);
  for (const auto &link : links)
    ASSERT_EQ(0, symlink(link.second.c_str(), (disk + "/" + link.first).c_str())) << link.first;
  std::map<std::string, std::string> expected = files;
  for (const auto &link : links) expected[link.first] = files.at(link.second.substr(link.second.rfind('/') + 1));

  const std::string back = dir / "back";
  MakeFolder(back);
  const auto profile = Profile(webdav, Side("/" + name), pebblefold, SideJson("pebblefold", back));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(0, result.run);
    EXPECT_EQ(std::vector<std::string>(), rows.Reasons()) << log.Text();
    EXPECT_EQ(0u, result.outcome.failed);
    EXPECT_TRUE(result.outcome.Success());
    EXPECT_EQ(run == 1 ? expected.size() : 0u, result.outcome.files) << "the second run copies nothing";
    std::map<std::string, std::string> held = Held(back);
    for (const auto &file : expected) {
      EXPECT_EQ(file.second.size(), held[file.first].size()) << file.first;
      EXPECT_TRUE(file.second == held[file.first]) << file.first << " is not the file whole";
    }
  }
}

// Up into a folder the server cannot write (no rights for the server's
// account): Apache and lighttpd refuse the upload (500) before they read
// its body, which libcurl then never sends. Each file's row gives the
// server's answer, the large one's as the small one's.
using DavRefusedUploadSync = DavServerSync;

TEST_P(DavRefusedUploadSync, AnUploadRefusedBeforeItsBodyIsReadGivesTheServersAnswer) {
  _FS_FILE_V2 folder;
  folder.filename = "unwritable " + NewGuid().substr(1, 8);
  {
    DavObject maker = NewDavObject();
    ASSERT_EQ(0, maker->Connect(nullptr, DavAuth(site.url, site.user, site.password).c_str()));
    ASSERT_EQ(0, maker->CreateDirectoryW("", &folder, nullptr));
  }
  const std::string up = dir / "up";
  MakeFolder(up);
  WriteFile(up + "/small.txt", "a few bytes", 1600000000);
  WriteFile(up + "/large.bin", PatternBytes(2 * 1024 * 1024, 3), 1600000100);
  const std::string disk = site.folder + folder.id;
  ASSERT_EQ(0, chmod(disk.c_str(), 0555));
  RowRecorder rows;
  const RunResult run =
      RunEngine(Profile(pebblefold, SideJson("pebblefold", up), webdav, Side(folder.id)), window,
                services, &rows);
  chmod(disk.c_str(), 0755);
  ASSERT_EQ(0, run.run);
  EXPECT_EQ(2u, run.outcome.failed) << log.Text();
  std::vector<std::string> told;
  for (const RowRecorder::Row &row : rows.Rows())
    told.push_back(row.path.toStdString() + " | " + row.reason.toStdString());
  std::sort(told.begin(), told.end());
  EXPECT_EQ((std::vector<std::string>{"/large.bin | Upload failed : 500 Internal Server Error",
                                       "/small.txt | Upload failed : 500 Internal Server Error"}),
            told);
}

INSTANTIATE_TEST_SUITE_P(Servers, DavRefusedUploadSync,
                         ::testing::Values(kKinds[0], kKinds[2]),
                         [](const ::testing::TestParamInfo<DavKind> &info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Servers, DavServerSync, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<DavKind> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
