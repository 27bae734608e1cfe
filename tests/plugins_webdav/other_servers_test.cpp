// libwebdav.so against nginx (dav and dav-ext modules, Basic sign-in) and
// lighttpd (mod_webdav, Digest sign-in): the shared conformance suite through
// the real .so, a nested tree of folders made, filled, moved, renamed and
// deleted, uploads onto a folder's name, and nginx without MOVE, checked on
// the servers' disks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

struct ServerKind {
  const char *name;  // the suite's name: letters only
  std::string (*cannotRun)();
  LoopbackDavServer *(*shared)(std::string *why);
  // nginx's dav-ext module leaves names beginning with "." out of every
  // folder listing (they are stored and read all the same): no client can
  // list them there.
  bool listsDotNames;
  // lighttpd answers 400 to a request path with a control byte (and takes
  // one as a MOVE destination all the same).
  bool takesControlBytes;
};

const ServerKind kKinds[] = {
    {"DavNginx", NginxDavServer::CannotRun,
     [](std::string *why) -> LoopbackDavServer * { return SharedServer<NginxDavServer>(why); },
     false, true},
    {"DavLighttpd", LighttpdDavServer::CannotRun,
     [](std::string *why) -> LoopbackDavServer * {
       return SharedServer<LighttpdDavServer>(why);
     },
     true, false},
};

bool RegisterConformance() {
  for (const ServerKind &kind : kKinds) {
    if (!kind.cannotRun().empty()) continue;  // the server's own case below says why
    RegisterPluginConformance(kind.name, [&kind] {
      std::string why;
      LoopbackDavServer *server = kind.shared(&why);
      if (!server) return ConformanceOptions();
      return DavConformanceOptions(kind.name, server->Url(), server->User(), server->Password());
    });
  }
  return true;
}

const bool kRegistered = RegisterConformance();

bool IsDir(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string OnDisk(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class OtherDavServers : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    SetFrameLogger(&log);
    const std::string why = GetParam().cannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    try {
      std::string unused;
      server = GetParam().shared(&unused);
    } catch (const std::exception &e) {
      FAIL() << e.what();
    }
    ASSERT_NE(nullptr, server);
  }
  void TearDown() override { SetFrameLogger(nullptr); }

  MemoryLogger log;
  LoopbackDavServer *server = nullptr;
};

// Each folder request of the plug-in names the folder as these servers want
// it (nginx refused MKCOL, DELETE and MOVE of a folder without the trailing
// "/"): a nested tree is made, filled, listed, moved, renamed and deleted.
TEST_P(OtherDavServers, NestedFoldersAreMadeMovedRenamedAndDeleted) {
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr,
                               DavAuth(server->Url(), server->User(), server->Password()).c_str()))
      << server->ErrorLog();
  _FS_FILE_V2 top, inner, deepest;
  top.filename = "tree " + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  inner.filename = "ïnner dir";
  deepest.filename = ".hidden dir";
  ASSERT_EQ(0, object->CreateDirectoryW("", &top, nullptr)) << log.Text();
  ASSERT_EQ(0, object->CreateDirectoryW(top.id.c_str(), &inner, nullptr)) << log.Text();
  ASSERT_EQ(0, object->CreateDirectoryW(inner.id.c_str(), &deepest, nullptr)) << log.Text();
  EXPECT_TRUE(top.IsFolder() && inner.IsFolder() && deepest.IsFolder());
  EXPECT_EQ(top.id + "/ïnner dir/.hidden dir", deepest.id);
  // A folder that is there already is the folder asked for (405 to MKCOL;
  // nginx never lists the dot folder, so the host asks for it on each run).
  _FS_FILE_V2 again;
  again.filename = ".hidden dir";
  ASSERT_EQ(0, object->CreateDirectoryW(inner.id.c_str(), &again, nullptr)) << log.Text();
  EXPECT_EQ(deepest.id, again.id);
  EXPECT_TRUE(again.IsFolder());
  _FS_FILE_V2 file, empty;
  ASSERT_EQ(0, UploadText(object.get(), deepest.id, "日本.txt", "deep bytes", &file));
  ASSERT_EQ(0, UploadText(object.get(), inner.id, "empty", "", &empty));
  EXPECT_EQ("deep bytes", OnDisk(server->Folder() + file.id));
  _FS_FILE_V2 overFile;
  overFile.filename = "empty";
  EXPECT_EQ(5, object->CreateDirectoryW(inner.id.c_str(), &overFile, nullptr))
      << "a file of that name is no folder";

  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList(inner.id.c_str(), &list, nullptr));
  ASSERT_EQ(GetParam().listsDotNames ? 2u : 1u, list.Count()) << "the folder itself is not listed";
  if (GetParam().listsDotNames) {
    ASSERT_NE(nullptr, list.Find(".hidden dir"));
    EXPECT_TRUE(list.Find(".hidden dir")->IsFolder());
  }
  ASSERT_NE(nullptr, list.Find("empty"));
  EXPECT_EQ(0, list.Find("empty")->size);

  _FS_FILE_V2 info;
  info.attr = FS_ATTR_FOLDER;
  ASSERT_EQ(0, object->GetFileInfo(deepest.id.c_str(), &info, nullptr));
  EXPECT_TRUE(info.IsFolder());

  _FS_FILE_V2 moved;
  moved.filename = "moved dir";
  moved.attr = FS_ATTR_FOLDER;
  ASSERT_EQ(0, object->MoveDir(deepest.id.c_str(), top.id.c_str(), &moved, nullptr)) << log.Text();
  EXPECT_EQ(top.id + "/moved dir", moved.id);
  EXPECT_TRUE(moved.IsFolder());
  EXPECT_EQ("deep bytes", OnDisk(server->Folder() + moved.id + "/日本.txt"));
  _FS_FILE_V2 renamed;
  renamed.filename = "renamed dir";
  renamed.attr = FS_ATTR_FOLDER;
  ASSERT_EQ(0, object->Rename(moved.id.c_str(), top.id.c_str(), &renamed, nullptr)) << log.Text();
  EXPECT_TRUE(IsDir(server->Folder() + top.id + "/renamed dir"));
  EXPECT_FALSE(IsDir(server->Folder() + moved.id));

  ASSERT_EQ(0, object->DeleteDirectory(inner.id.c_str(), nullptr)) << log.Text();
  EXPECT_FALSE(IsDir(server->Folder() + inner.id));
  ASSERT_EQ(0, object->DeleteDirectory(top.id.c_str(), nullptr)) << log.Text();
  EXPECT_FALSE(IsDir(server->Folder() + top.id));
}

// No name is stored that cannot be read back: one with a TAB is stored,
// listed and read where the server takes it, and refused with its reason,
// before anything is written, where it does not.
TEST_P(OtherDavServers, ANameWithAControlByteIsStoredOnlyWhereItComesBack) {
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr,
                               DavAuth(server->Url(), server->User(), server->Password()).c_str()));
  _FS_FILE_V2 top;
  top.filename = "names " + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  ASSERT_EQ(0, object->CreateDirectoryW("", &top, nullptr)) << log.Text();
  BufferSource source("tab bytes");
  _FS_FILE_V2 file;
  file.attr = FS_ATTR_FILE;
  file.size = 9;
  file.filename = "a\tb.txt";
  char *extra = nullptr;
  const int rc = object->Upload(top.id.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, &file, 1, &extra);
  const std::string reason = extra ? extra : "";
  object->FreeMem(extra);
  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList(top.id.c_str(), &list, nullptr));
  if (GetParam().takesControlBytes) {
    ASSERT_EQ(0, rc) << reason;
    ASSERT_NE(nullptr, list.Find("a\tb.txt"));
    std::string back;
    ASSERT_EQ(0, ReadText(object.get(), list.Find("a\tb.txt")->id, 0, 9, &back));
    EXPECT_EQ("tab bytes", back);
  } else {
    EXPECT_EQ(23, rc);
    EXPECT_NE(std::string::npos, reason.find("a\\x09b.txt")) << reason;
    EXPECT_EQ(0, source.Calls());
    EXPECT_EQ(0u, list.Count());
    struct stat st {};
    EXPECT_NE(0, stat((server->Folder() + top.id + "/a\tb.txt").c_str(), &st)) << "nothing stored";
  }
  ASSERT_EQ(0, object->DeleteDirectory(top.id.c_str(), nullptr)) << log.Text();
}

// An upload onto a folder's name fails with the reason and leaves the folder
// as it was, whether the listing saw the folder or not (nginx refuses such
// a MOVE; lighttpd would move the file into the folder); a file there is
// replaced (lighttpd tests the destination's condition against the source:
// the replacement goes without one).
TEST_P(OtherDavServers, AnUploadOntoAFoldersNameLeavesTheFolder) {
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr,
                               DavAuth(server->Url(), server->User(), server->Password()).c_str()));
  _FS_FILE_V2 top, keep, inside;
  top.filename = "onto " + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  keep.filename = "Keep";
  ASSERT_EQ(0, object->CreateDirectoryW("", &top, nullptr)) << log.Text();
  ASSERT_EQ(0, object->CreateDirectoryW(top.id.c_str(), &keep, nullptr)) << log.Text();
  ASSERT_EQ(0, UploadText(object.get(), keep.id, "inside.txt", "inside", &inside));
  for (const std::string &listed : {std::string(), keep.id}) {
    SCOPED_TRACE(listed.empty() ? "the listing did not show it" : "the listing showed it");
    std::string reason;
    EXPECT_EQ(9, UploadLikeTheEngine(object.get(), top.id, "Keep", listed, "new bytes", &reason));
    EXPECT_NE(std::string::npos, reason.find("a folder holds the name")) << reason;
    EXPECT_TRUE(IsDir(server->Folder() + keep.id));
    EXPECT_EQ(std::vector<std::string>{"inside.txt"}, OnDiskNames(server->Folder() + keep.id));
    EXPECT_EQ(std::vector<std::string>{"Keep"}, OnDiskNames(server->Folder() + top.id));
  }
  _FS_FILE_V2 file;
  ASSERT_EQ(0, UploadText(object.get(), top.id, "f.txt", "old", &file));
  std::string reason;
  for (const char *bytes : {"newer", "newest"}) {
    ASSERT_EQ(0, UploadLikeTheEngine(object.get(), top.id, "f.txt", file.id, bytes, &reason)) << reason;
    EXPECT_EQ(bytes, OnDisk(server->Folder() + file.id));
  }
  EXPECT_EQ((std::vector<std::string>{"Keep", "f.txt"}), OnDiskNames(server->Folder() + top.id));
  ASSERT_EQ(0, object->DeleteDirectory(top.id.c_str(), nullptr)) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Servers, OtherDavServers, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<ServerKind> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// nginx with "dav_methods PUT DELETE MKCOL": the first upload meets the
// missing MOVE and is started again straight to its name, as are the later
// ones (one log line); a folder's name is still never written over.
TEST(NginxWithoutMove, UploadsGoStraightToTheirNamesAndNeverOntoAFolder) {
  MemoryLogger log;
  SetFrameLogger(&log);
  struct Unset {
    ~Unset() { SetFrameLogger(nullptr); }
  } unset;
  const std::string why = NginxNoMoveDavServer::CannotRun();
  if (!why.empty()) GTEST_SKIP() << why;
  NginxNoMoveDavServer *server = nullptr;
  try {
    std::string unused;
    server = SharedServer<NginxNoMoveDavServer>(&unused);
  } catch (const std::exception &e) {
    FAIL() << e.what();
  }
  ASSERT_NE(nullptr, server);
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr,
                               DavAuth(server->Url(), server->User(), server->Password()).c_str()))
      << server->ErrorLog();
  _FS_FILE_V2 top, keep;
  top.filename = "no move";
  keep.filename = "Keep";
  ASSERT_EQ(0, object->CreateDirectoryW("", &top, nullptr)) << log.Text();
  ASSERT_EQ(0, object->CreateDirectoryW(top.id.c_str(), &keep, nullptr)) << log.Text();
  std::string reason;
  int first = 0;
  ASSERT_EQ(0, UploadLikeTheEngine(object.get(), keep.id, "inside.txt", "", "inside", &reason, &first))
      << reason;
  EXPECT_EQ(13, first) << "the MOVE refused, the file is sent again";
  ASSERT_EQ(0, UploadLikeTheEngine(object.get(), top.id, "f.txt", "", "old", &reason, &first)) << reason;
  EXPECT_EQ(0, first);
  ASSERT_EQ(0, UploadLikeTheEngine(object.get(), top.id, "f.txt", top.id + "/f.txt", "new", &reason))
      << reason;
  EXPECT_EQ("new", OnDisk(server->Folder() + top.id + "/f.txt"));
  EXPECT_EQ(9, UploadLikeTheEngine(object.get(), top.id, "Keep", "", "x", &reason));
  EXPECT_NE(std::string::npos, reason.find("a folder holds the name")) << reason;
  EXPECT_EQ(std::vector<std::string>{"inside.txt"}, OnDiskNames(server->Folder() + keep.id));
  EXPECT_EQ((std::vector<std::string>{"Keep", "f.txt"}), OnDiskNames(server->Folder() + top.id))
      << "no temporary left";
  EXPECT_EQ(1u, log.Count("the server refuses MOVE (405)"));
  ASSERT_EQ(0, object->DeleteDirectory(top.id.c_str(), nullptr)) << log.Text();
}

}  // namespace
