// What the object-store operations send and make of the answers, on the
// fake store: listing pages, ids and records, URL encoding, ranges, copies,
// the container rule, the allow-move rule and names that cannot be objects.
#include <gtest/gtest.h>

#include <functional>

#include "common/aerror.h"
#include "tests/kit/fakehttp/test_proxy.h"
#include "tests/vessora/vessora_world.h"

namespace {

std::vector<std::string> Ids(const RecordingFileList &list) {
  std::vector<std::string> ids;
  for (const auto &e : list.Entries()) ids.push_back(e.id);
  return ids;
}

class VessoraRequests : public ::testing::Test {
 protected:
  VessoraWorld world;
};

TEST_F(VessoraRequests, ListingPagesRepeatThePathWithTheLastNameAsMarker) {
  for (const char *name : {"photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "photos/d.jpg", "top.txt"})
    world.swift.PutObject(name, "x");
  world.swift.PutFolder("photos");
  world.swift.PutFolder("photos/2015");
  world.swift.PutObject("photos/2015/deep.jpg", "deeper");
  VessoraPtr object = world.Connected();
  world.swift.Http().ClearRequests();

  RecordingFileList list;
  ASSERT_EQ(object->GetFileList("default/photos", &list, nullptr), 0);
  const std::vector<std::string> ids = {"default/photos/2015/", "default/photos/a.jpg", "default/photos/b.jpg",
                                        "default/photos/c.jpg", "default/photos/d.jpg"};
  EXPECT_EQ(Ids(list), ids);
  const auto pages = world.swift.Requests("GET", "/default");
  ASSERT_EQ(pages.size(), 3u) << "two pages of three, then the empty one";
  EXPECT_EQ(pages[0].QueryParams(), (std::map<std::string, std::string>{{"format", "json"}, {"path", "photos/"}}));
  EXPECT_EQ(pages[1].QueryParams().at("marker"), "photos/b.jpg");
  EXPECT_EQ(pages[1].QueryParams().at("path"), "photos/");
  EXPECT_EQ(pages[2].QueryParams().at("marker"), "photos/d.jpg");
  EXPECT_EQ(pages[0].Header("Accept-Encoding"), "identity");

  const _FS_FILE_V2 *folder = list.Find("2015");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->attr, FS_ATTR_FOLDER);
  EXPECT_EQ(folder->size, 0);
  const _FS_FILE_V2 *file = list.Find("a.jpg");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->attr, FS_ATTR_FILE);
  EXPECT_EQ(file->size, 1);
  EXPECT_EQ(file->modtime, file->crtime);
  EXPECT_EQ(file->modtime.compare(0, 11, "2015-01-01T"), 0) << file->modtime;

  // The root asks without "path"; items below folders are skipped but still
  // move the marker on.
  world.swift.Http().ClearRequests();
  RecordingFileList root;
  ASSERT_EQ(object->GetFileList("", &root, nullptr), 0);
  EXPECT_EQ(Ids(root), (std::vector<std::string>{"default/photos/", "default/top.txt"}));
  const auto rootPages = world.swift.Requests("GET", "/default");
  ASSERT_EQ(rootPages.size(), 4u);
  EXPECT_EQ(rootPages[0].QueryParams().count("path"), 0u);
  EXPECT_EQ(rootPages[1].QueryParams().at("marker"), "photos/2015/deep.jpg")
      << "a skipped item is still the marker";
  RecordingFileList again;
  ASSERT_EQ(object->GetFileList(nullptr, &again, nullptr), 0);
  EXPECT_EQ(Ids(again), Ids(root)) << "a null id lists the root too";
}

// A store that answers a later page with the first one again would list
// the same names forever: the listing fails at once, with a log line.
TEST_F(VessoraRequests, AListingThatStartsAgainFails) {
  for (const char *name : {"r/a", "r/b", "r/c", "r/d", "r/e"}) world.swift.PutObject(name, "x");
  VessoraPtr object = world.Connected();
  world.swift.Fail(FakeSwift::Op::List, FakeSwift::Fault::FirstPage, 2);
  world.swift.Http().ClearRequests();
  RecordingFileList list;
  EXPECT_EQ(object->GetFileList("default/r", &list, nullptr), FAILED);
  EXPECT_TRUE(world.log.Contains("repeats itself: an item already listed")) << world.log.Text();
  EXPECT_EQ(world.swift.Requests("GET", "/default").size(), 2u);
}

TEST_F(VessoraRequests, LaterPagesAndTheUsageRequestGoThroughTheProxyToo) {
  for (const char *name : {"p/1", "p/2", "p/3", "p/4", "p/5", "p/6", "p/7"}) world.swift.PutObject(name, "x");
  TestProxy proxy;
  VessoraPtr object = world.Make();
  const std::string fields =
      "[{\"data\":[{\"proxy_type\":{\"value\":\"HTTP without TUNNEL\"}},"
      "{\"proxy_host\":{\"value\":\"127.0.0.1\"}},{\"proxy_port\":{\"value\":\"" +
      std::to_string(proxy.Port()) + "\"}}]}]";
  ASSERT_EQ(object->SetOpt("option_fields", fields.c_str()), 0);
  EXPECT_EQ(object->SetOpt("option_fields", "not json"), JSON_PARSE_FAILED);
  ASSERT_EQ(object->Connect(&world.auth, world.signin.c_str()), 0);
  RecordingFileList list;
  const int listed = object->GetFileList("default/p/", &list, nullptr);
  // The proxy settings belong to the whole library: put them back first.
  object->SetOpt("option_fields", "[{\"data\":[{\"proxy_type\":{\"value\":\"None\"}}]}]");
  ASSERT_EQ(listed, 0);
  EXPECT_EQ(list.Count(), 7u);
  size_t pages = 0, usage = 0;
  for (const std::string &line : proxy.RequestLines()) {
    if (line.find("/v1/AUTH_test/default?") != std::string::npos) ++pages;
    if (line.find("/1.0/account/usage") != std::string::npos) ++usage;
  }
  EXPECT_EQ(pages, 4u) << "every page, the empty last one too";
  EXPECT_EQ(usage, 1u);
}

TEST_F(VessoraRequests, AnEmptyFolderListsOnlyWhenItsObjectExists) {
  world.swift.PutFolder("empty");
  VessoraPtr object = world.Connected();
  RecordingFileList list;
  EXPECT_EQ(object->GetFileList("default/empty/", &list, nullptr), 0);
  EXPECT_EQ(object->GetFileList("default/nothing/", &list, nullptr), PATH_NOT_FOUND);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(object->GetFileList("default/", &list, nullptr), 0) << "an empty root is fine";
}

TEST_F(VessoraRequests, RecordsOfFilesAndFolders) {
  world.swift.PutObject("photos", "not a folder type", "text/plain");
  world.swift.PutObject("photos/My File-1.txt", "0123456789", "text/plain");
  VessoraPtr object = world.Connected();
  world.swift.Http().ClearRequests();

  _FS_FILE_V2 info;
  ASSERT_EQ(object->GetFileInfo("default/photos/", &info, nullptr), 0);
  EXPECT_EQ(world.swift.Requests().back().method, "HEAD");
  EXPECT_EQ(world.swift.Requests().back().path, "/v1/AUTH_test/default/photos");
  EXPECT_EQ(info.attr, FS_ATTR_FOLDER) << "an id ending in / is a folder";
  EXPECT_EQ(info.id, "default/photos/");
  EXPECT_EQ(info.filename, "photos");

  ASSERT_EQ(object->GetFileInfo("default/photos/My File-1.txt", &info, nullptr), 0);
  EXPECT_EQ(world.swift.Requests().back().path, "/v1/AUTH_test/default/photos/My%20File%2D1%2Etxt");
  EXPECT_EQ(info.attr, FS_ATTR_FILE);
  EXPECT_EQ(info.size, 10);
  EXPECT_EQ(info.filename, "My File-1.txt");
  EXPECT_EQ(info.modtime, "2015-01-01T10:00:02.000Z");
  EXPECT_EQ(info.crtime, info.modtime);
  EXPECT_EQ(info.lasttime, info.modtime);

  ASSERT_EQ(object->GetFileInfo("default/", &info, nullptr), 0);
  EXPECT_EQ(info.attr, FS_ATTR_FOLDER);
  EXPECT_EQ(object->GetFileInfo("default/missing", &info, nullptr), FAILED);
  EXPECT_EQ(object->GetFileInfo("", &info, nullptr), ACCESS_DENIED);

  ASSERT_EQ(object->Delete("default/photos/My File-1.txt", nullptr), 0);
  EXPECT_EQ(world.swift.Requests().back().method, "DELETE");
  EXPECT_FALSE(world.swift.Requests().back().HasHeader("Accept-Encoding"))
      << "the object store's handle asks for no encoding of its own";
}

TEST_F(VessoraRequests, RangesAndEncodedNames) {
  std::string bytes(300, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  world.swift.PutObject("a b+c.bin", bytes);
  VessoraPtr object = world.Connected();
  world.swift.Http().ClearRequests();

  BufferSink sink(100);
  ASSERT_EQ(object->Read("default/a b+c.bin", 100, 10, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr), 0);
  EXPECT_EQ(sink.Bytes(), bytes.substr(100, 10));
  ASSERT_EQ(world.swift.Requests().size(), 1u);
  EXPECT_EQ(world.swift.Requests()[0].Header("Range"), "bytes=100-109");
  EXPECT_FALSE(world.swift.Requests()[0].HasHeader("Accept-Encoding"))
      << "a ranged read sends the Range alone: the handle asks for no encoding";
  EXPECT_EQ(world.swift.Requests()[0].path, "/v1/AUTH_test/default/a%20b%2Bc%2Ebin");

  BufferSink none;
  EXPECT_EQ(object->Read("default/a b+c.bin", 100, 0, MakeHandle(FS_STATE_DOWNLOAD), &none, nullptr), 0);
  EXPECT_EQ(none.Calls(), 0);
  EXPECT_EQ(world.swift.Requests().size(), 1u) << "length 0 sends nothing";
  EXPECT_EQ(object->Read("default", 0, 1, MakeHandle(FS_STATE_DOWNLOAD), &none, nullptr), FILE_READ_FAILED);
  EXPECT_EQ(object->Read("", 0, 1, MakeHandle(FS_STATE_DOWNLOAD), &none, nullptr), FILE_READ_FAILED);
}

// The store token travels as "X-Auth-Token", a header libcurl would carry
// along a redirect to any host. The store never redirects its object
// requests: one that does is a failure that says so, and nothing goes to
// where it points.
TEST_F(VessoraRequests, TheStoreTokenNeverFollowsARedirect) {
  world.swift.PutObject("here.txt", "0123456789");
  world.swift.PutFolder("dir");
  VessoraPtr object = world.Connected();
  FakeHttpServer elsewhere(nullptr, FakeHttpServer::kOtherHost);
  elsewhere.RoutePrefix("*", "/", [](const FakeRequest &) { return FakeReply::Text(200, "0123456789"); });
  const std::string account = world.swift.StorageUrl().substr(world.swift.Http().Url().size());
  const struct Row {
    const char *what;
    const char *method;
    const char *path;  // below the account
    std::function<int(Vessora &)> call;
  } rows[] = {
      {"a record", "HEAD", "/default/here%2Etxt",
       [](Vessora &v) {
         _FS_FILE_V2 out;
         return v.GetFileInfo("default/here.txt", &out, nullptr);
       }},
      {"a read", "GET", "/default/here%2Etxt",
       [](Vessora &v) {
         BufferSink sink(0);
         return v.Read("default/here.txt", 0, 10, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr);
       }},
      {"a listing", "GET", "/default",
       [](Vessora &v) {
         RecordingFileList list;
         return v.GetFileList("default/dir", &list, nullptr);
       }},
      {"a removal", "DELETE", "/default/here%2Etxt", [](Vessora &v) { return v.Delete("default/here.txt", nullptr); }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    for (int status : {302, 307}) {
      SCOPED_TRACE(status);
      world.swift.Http().Route(row.method, account + row.path,
                               FakeReply::Redirect(status, elsewhere.Url("/v1/AUTH_test/moved")));
      elsewhere.ClearRequests();
      EXPECT_NE(row.call(*object), SUCCESS);
      for (const FakeRequest &r : elsewhere.Requests())
        EXPECT_FALSE(r.HasHeader("X-Auth-Token")) << r.method << " " << r.path << " got the store token";
      EXPECT_EQ(0u, elsewhere.RequestCount());
    }
  }
  EXPECT_TRUE(world.swift.HasObject("here.txt"));
  EXPECT_EQ(std::string::npos, world.log.Text().find(world.swift.Token())) << "nor is it logged";
}

TEST_F(VessoraRequests, CopiesCarryTheSourceEncodedAndMovesFollowTheContainerRule) {
  world.swift.PutObject("x%41.txt", "percent");
  world.swift.PutObject("xA.txt", "letter");
  world.swift.PutFolder("photos");
  VessoraPtr object = world.Connected();
  world.swift.Http().ClearRequests();

  _FS_FILE_V2 file;
  file.filename = "x%41.txt";
  ASSERT_EQ(object->Move("default/x%41.txt", "photos", &file, nullptr), 0) << world.log.Text();
  const auto copies = world.swift.Requests("PUT", "/default/photos/x%2541%2Etxt");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].Header("X-Copy-From"), "/default/x%2541%2Etxt");
  EXPECT_EQ(world.swift.GetObject("photos/x%41.txt").bytes, "percent") << "the right object was copied";
  EXPECT_FALSE(world.swift.HasObject("x%41.txt"));
  EXPECT_TRUE(world.swift.HasObject("xA.txt"));
  EXPECT_EQ(file.id, "default/photos/x%41.txt") << "refreshed after the move";

  // A target that begins with "default/" is used as it is; a null one is the root.
  world.swift.PutObject("y.txt", "y");
  file.filename = "y.txt";
  ASSERT_EQ(object->Move("default/y.txt", "default/photos", &file, nullptr), 0);
  EXPECT_TRUE(world.swift.HasObject("photos/y.txt"));
  file.filename = "y.txt";
  ASSERT_EQ(object->Move("default/photos/y.txt", nullptr, &file, nullptr), 0);
  EXPECT_TRUE(world.swift.HasObject("y.txt"));
  EXPECT_EQ(VessoraContainerPath("photos"), "default/photos");
  EXPECT_EQ(VessoraContainerPath(nullptr), "default/");
  EXPECT_EQ(VessoraContainerPath("default/photos"), "default/photos");
  const std::string longName(400, 'n');
  EXPECT_EQ(VessoraContainerPath(longName.c_str()), "default/" + longName) << "the whole text is kept";

  // Onto itself: nothing is lost.
  file.filename = "y.txt";
  EXPECT_EQ(object->Move("default/y.txt", "default/", &file, nullptr), 0);
  EXPECT_EQ(world.swift.GetObject("y.txt").bytes, "y");
}

TEST_F(VessoraRequests, MovesNeedTheUsersLeaveAndEmptyIdsSendNothing) {
  world.swift.PutFolder("dir");
  VessoraPtr object = world.Connected(false);
  world.swift.Http().ClearRequests();
  _FS_FILE_V2 folder;
  folder.attr = FS_ATTR_FOLDER;
  folder.filename = "dir2";
  EXPECT_EQ(object->MoveDir("default/dir/", "default/", &folder, nullptr), ACCESS_DENIED);
  EXPECT_EQ(object->Rename("default/dir/", "default/", &folder, nullptr), ACCESS_DENIED);
  EXPECT_EQ(object->Delete("", nullptr), ACCESS_DENIED);
  EXPECT_EQ(object->Delete(nullptr, nullptr), ACCESS_DENIED);
  EXPECT_EQ(object->Delete("default/", nullptr), ACCESS_DENIED) << "the container stays";
  EXPECT_EQ(world.swift.Requests().size(), 0u);

  // With leave, Rename of a folder record moves the folder.
  VessoraPtr allowed = world.Connected(true);
  ASSERT_EQ(allowed->Rename("default/dir/", "default/", &folder, nullptr), 0) << world.log.Text();
  EXPECT_TRUE(world.swift.HasObject("dir2"));
  EXPECT_FALSE(world.swift.HasObject("dir"));
  EXPECT_EQ(folder.id, "default/dir2/");
}

TEST_F(VessoraRequests, FolderMovesTakeSubFoldersAlongAndNeverGoIntoThemselves) {
  world.swift.PutFolder("src");
  world.swift.PutObject("src/a.txt", "a");
  world.swift.PutFolder("src/sub");
  world.swift.PutObject("src/sub/b.txt", "b");
  world.swift.PutFolder("src/sub/deeper");
  world.swift.PutObject("src/sub/deeper/c.txt", "c");
  world.swift.PutFolder("dst");
  VessoraPtr object = world.Connected();

  _FS_FILE_V2 folder;
  folder.filename = "src";
  EXPECT_EQ(object->MoveDir("default/src/", "default/src/sub", &folder, nullptr), ACCESS_DENIED);
  folder.filename = "src";
  EXPECT_EQ(object->MoveDir("default/src/", "default/", &folder, nullptr), ACCESS_DENIED);

  folder.filename = "moved";
  ASSERT_EQ(object->MoveDir("default/src/", "dst", &folder, nullptr), 0) << world.log.Text();
  const std::vector<std::string> names = {"dst", "dst/moved", "dst/moved/a.txt", "dst/moved/sub",
                                          "dst/moved/sub/b.txt", "dst/moved/sub/deeper",
                                          "dst/moved/sub/deeper/c.txt"};
  EXPECT_EQ(world.swift.Names(), names);
  EXPECT_EQ(folder.id, "default/dst/moved/");
  EXPECT_EQ(world.swift.GetObject("dst/moved/sub/deeper/c.txt").bytes, "c");

  ASSERT_EQ(object->DeleteDirectory("default/dst/", nullptr), 0);
  EXPECT_TRUE(world.swift.Names().empty()) << "sub-folders go with their folder";
}

TEST_F(VessoraRequests, NamesThatCannotBeObjectsAreRefusedBeforeAnyRequest) {
  world.swift.PutObject("taken", "a file");
  VessoraPtr object = world.Connected();
  world.swift.Http().ClearRequests();
  for (const std::string &name : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 folder;
    folder.filename = name;
    EXPECT_EQ(object->CreateDirectoryW("default/", &folder, nullptr), INVALID_NAME);
    BufferSource source("abc");
    _FS_FILE_V2 file;
    file.filename = name;
    file.size = 3;
    EXPECT_EQ(object->Upload("default/", MakeHandle(FS_STATE_UPLOAD), &source, &file, 1, nullptr), INVALID_NAME);
    EXPECT_EQ(source.Calls(), 0);
    _FS_FILE_V2 moved;
    moved.filename = name;
    EXPECT_EQ(object->Move("default/taken", "default/", &moved, nullptr), INVALID_NAME);
  }
  EXPECT_EQ(world.swift.Requests().size(), 0u);
  EXPECT_EQ(world.swift.Names(), std::vector<std::string>{"taken"});

  // A file in the way of a new folder is never replaced by it.
  _FS_FILE_V2 folder;
  folder.filename = "taken";
  EXPECT_EQ(object->CreateDirectoryW("default/", &folder, nullptr), FILE_EXISTS);
  EXPECT_EQ(world.swift.GetObject("taken").bytes, "a file");
  folder.filename = "new";
  ASSERT_EQ(object->CreateDirectoryW("", &folder, nullptr), 0);
  EXPECT_EQ(folder.id, "default/new/");
  EXPECT_EQ(world.swift.GetObject("new").contentType, "application/directory");
  ASSERT_EQ(object->CreateDirectoryW("default/", &folder, nullptr), 0) << "an existing folder is fine";
}

}  // namespace
