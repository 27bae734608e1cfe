// Item records, listings and the item operations: the root query, items of
// foreign folders skipped, native documents as shortcut files, next links
// followed as given and only on the API's origin, malformed items and pages,
// unsafe ids, the change walk, and the one sign-in through the headless
// browser.
#include <cstdlib>

#include "common/aerror.h"
#include "tests/kit/headlesssignin/headless_signin.h"
#include "tests/plugins_fennick/fennick_object.h"

namespace {

using FennickItems = FennickObject;

const char kSheets[] = "application/vnd.fennick-apps.spreadsheet";

// The root query adds "or sharedWithMe". A shared item with no parents is listed in the root. A
// shared item whose parent is another folder is skipped from the root but listed in that folder.
TEST_F(FennickItems, RootListingAsksForSharedItemsAndSkipsForeignParents) {
  ASSERT_NE(nullptr, Connected());
  const std::string other = drive.AddFolder(drive.AddFolder(drive.RootId(), "elsewhere"), "deeper");
  FakeFennick::Item shared;
  shared.title = "shared-loose.txt";
  shared.mimeType = "text/plain";
  shared.content = "s";
  shared.sharedWithMe = true;  // no parents: listed in the root
  drive.AddItem(shared);
  shared.title = "shared-foreign.txt";
  shared.parents = {other};  // shared, but its folder is someone else's
  drive.AddItem(shared);

  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList(nullptr, &list, nullptr)) << log.Text();
  const auto pages = Requests("GET", "/drive/v2/files");
  ASSERT_EQ(1u, pages.size());
  const auto query = pages[0].QueryParams();
  // A subfolder's query, checked below, has the same parents clause without the sharedWithMe part.
  EXPECT_EQ("\"" + drive.RootId() + "\" in parents and trashed = false or sharedWithMe", query.at("q"));
  EXPECT_EQ("200", query.at("maxResults"));
  EXPECT_EQ("fake-client", query.at("cid"));
  EXPECT_NE(nullptr, list.Find("shared-loose.txt"));
  EXPECT_EQ(nullptr, list.Find("shared-foreign.txt"));
  EXPECT_NE(nullptr, list.Find("elsewhere"));

  ClearRequests();
  RecordingFileList sub;
  ASSERT_EQ(SUCCESS, object->GetFileList(other.c_str(), &sub, nullptr));
  EXPECT_EQ("\"" + other + "\" in parents and trashed = false",
            Requests("GET", "/drive/v2/files")[0].QueryParams().at("q"));
  EXPECT_NE(nullptr, sub.Find("shared-foreign.txt"));
}

// A native document is listed as a shortcut file whose size is its shortcut text. A reader-role
// file in two folders lists its parents in reverse order.
TEST_F(FennickItems, NativeDocumentsReadOnlyItemsAndSeveralParents) {
  ASSERT_NE(nullptr, Connected());
  const std::string a = drive.AddFolder(drive.RootId(), "natives");
  const std::string b = drive.AddFolder(drive.RootId(), "second-home");
  FakeFennick::Item doc;
  doc.title = "Budget";
  doc.mimeType = kSheets;
  doc.parents = {a};
  const std::string docId = drive.AddItem(doc);
  FakeFennick::Item file;
  file.title = "both.txt";
  file.mimeType = "text/plain";
  file.content = "in two folders";
  file.parents = {a, b};
  file.role = "reader";
  drive.AddItem(file);

  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList(a.c_str(), &list, nullptr));
  const _FS_FILE_V2 *sheet = list.Find("Budget.Fennick Sheets.url");
  ASSERT_NE(nullptr, sheet);
  // The shortcut text is the InternetShortcut header plus the fake's open URL for the document id;
  // its length must equal the listed size.
  const std::string shortcut = "[InternetShortcut]\r\nURL = " + drive.Http().Url("/open?id=" + docId);
  EXPECT_EQ(0x45u, sheet->attr);
  EXPECT_EQ(static_cast<int64_t>(shortcut.size()), sheet->size);
  EXPECT_TRUE(sheet->parents.empty());
  const _FS_FILE_V2 *both = list.Find("both.txt");
  ASSERT_NE(nullptr, both);
  EXPECT_EQ(0x45u, both->attr) << "read-only";
  // The parents were added as {a, b} and come back as {b, a}.
  EXPECT_EQ((std::deque<std::string>{b, a}), both->parents) << "last parent first";

  // The shortcut text is read without a request, once, and only whole.
  ClearRequests();
  std::string bytes;
  int calls = 0;
  // A whole read delivers the text in one sink call. Asking for 10 bytes more than the size fails,
  // and neither read sends a request.
  EXPECT_EQ(SUCCESS, ReadRecord(*sheet, 0, sheet->size, &bytes, &calls));
  EXPECT_EQ(shortcut, bytes);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(FILE_READ_FAILED, ReadRecord(*sheet, 0, sheet->size + 10, &bytes)) << "more than there is";
  EXPECT_EQ(0u, drive.Http().RequestCount());
  // With a cancelled handle, the shortcut read returns READ_CANCELED before the sink is called at
  // all.
  auto cancelled = MakeHandle(FS_STATE_CANCEL);
  cancelled->data = sheet->data.get();
  BufferSink sink;
  EXPECT_EQ(READ_CANCELED, object->Read(sheet->id.c_str(), 0, sheet->size, cancelled, &sink, nullptr));
  EXPECT_EQ(0, sink.Calls());
}

// Seven files at a page size of 3 come as pages of 3, 3 and 1, so exactly three requests are made
// and all seven items are listed.
TEST_F(FennickItems, NextLinksAreFollowedAsGivenAcrossThreePages) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "pages");
  for (int i = 0; i < 7; ++i) drive.AddFile(folder, "p" + std::to_string(i), std::string(i, 'x'));
  drive.SetPageSize(3);
  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &list, nullptr)) << log.Text();
  EXPECT_EQ(7u, list.Count());
  const auto pages = Requests("GET", "/drive/v2/files");
  ASSERT_EQ(3u, pages.size());
  // The escaped blank of the page token arrives escaped, the three
  // parameters come again, and the bearer and client id go along.
  EXPECT_NE(std::string::npos, pages[1].query.find("pageToken=page%203"));
  EXPECT_EQ("fake-client", pages[2].QueryParams().at("cid"));
  EXPECT_EQ("page 6", pages[2].QueryParams().at("pageToken"));
  EXPECT_FALSE(pages[2].Header("Authorization").empty());
}

// A service that repeats itself (a later page answered with an earlier one,
// a next link that comes again, a page with nothing new that announces
// another) fails the listing at once, with a log line, instead of being
// asked again and again.
TEST_F(FennickItems, AListingThatRepeatsItselfFailsAtOnce) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "repeating");
  for (int i = 0; i < 7; ++i) drive.AddFile(folder, "r" + std::to_string(i), "x");
  drive.SetPageSize(3);
  auto item = [&](const std::string &id) {
    return "{\"id\":\"" + id + "\",\"title\":\"" + id + ".txt\",\"mimeType\":\"text/plain\","
           "\"createdDate\":\"c\",\"modifiedDate\":\"m\",\"fileSize\":\"1\",\"downloadUrl\":\"u\","
           "\"parents\":[{\"id\":\"" + folder + "\"}]}";
  };
  const std::string again = drive.Http().Url("/drive/v2/files?pageToken=again");
  const struct Row {
    const char *what;
    // at and with are passed to RepeatPage as they stand; rows with scripted pages leave them 0.
    size_t at, with;                // RepeatPage, when at > 0
    std::vector<std::string> pages;  // scripted pages, when not empty
    const char *why;
  } rows[] = {
      {"the second page answered with the first again", 3, 0, {}, "an item already listed"},
      {"the third page's link names the second page again", 6, 3, {}, "an item already listed"},
      {"a next link that repeats",
       0, 0,
       {"{\"items\":[" + item("n1") + "],\"nextLink\":\"" + again + "\"}",
        "{\"items\":[" + item("n2") + "],\"nextLink\":\"" + again + "\"}"},
       "a next page already followed"},
      {"a page with nothing new that announces another",
       0, 0, {"{\"items\":[],\"nextLink\":\"" + again + "\"}"}, "no new item on a page"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Repeats, scripts, the log and requests are reset per row, so each row's failure and log line
    // are its own.
    drive.ClearRepeatedPages();
    drive.ClearScripts();
    if (row.at) drive.RepeatPage(row.at, row.with);
    std::vector<FakeReply> scripted;
    for (const std::string &page : row.pages) scripted.push_back(FakeReply::Json(200, page));
    if (!scripted.empty()) drive.Script("GET", "/drive/v2/files", scripted);
    log.Clear();
    ClearRequests();
    RecordingFileList list;
    EXPECT_EQ(FAILED, object->GetFileList(folder.c_str(), &list, nullptr));
    EXPECT_TRUE(log.Contains(std::string("repeats itself: ") + row.why)) << log.Text();
    // The listing stops at the first repeat, so no more than three page requests are made.
    EXPECT_LE(Requests("GET", "/drive/v2/files").size(), 3u) << "no page is asked for again";
  }
  // With nothing repeating, the same folder lists all seven files, so the failures leave later
  // listings working.
  drive.ClearRepeatedPages();
  drive.ClearScripts();
  RecordingFileList whole;
  ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &whole, nullptr));
  EXPECT_EQ(7u, whole.Count());
}

// Next-page links on another port of the API's host get the bearer and the
// client id; on another host neither, and the pages still come; a link that
// is no web address ends the listing with that reason.
TEST_F(FennickItems, ANextLinkOffTheApiGoesWithoutTheSignIn) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "away");
  for (int i = 0; i < 5; ++i) drive.AddFile(folder, "p" + std::to_string(i) + ".txt", "k");
  // Five files at a page size of 2 give three pages; the second and third come from the next-link
  // host, hence two requests there.
  drive.SetPageSize(2);
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other ? "another host" : "another port");
    drive.SetHost(FakeFennick::Named::NextLink, other ? FakeFennick::Host::OtherHost : FakeFennick::Host::Content);
    FakeHttpServer &server = other ? drive.OtherHost() : drive.Content();
    ClearRequests();
    RecordingFileList list;
    ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &list, nullptr)) << log.Text();
    EXPECT_EQ(5u, list.Count());
    const auto pages = server.Requests();
    ASSERT_EQ(2u, pages.size()) << "the second and the third page";
    for (const auto &page : pages) {
      // On another port of the API host the current bearer and a single cid go along; on the other
      // host neither is sent.
      EXPECT_EQ(!other, peers.provider.IsCurrentBearer(page.Header("Authorization")));
      EXPECT_EQ(!other, page.QueryParams().count("cid") == 1);
      if (other) {
        EXPECT_FALSE(page.HasHeader("Authorization"));
      }
    }
  }
  // The host and page size are restored, so the single scripted page below carries the bad link.
  drive.SetHost(FakeFennick::Named::NextLink, FakeFennick::Host::Api);
  drive.SetPageSize(0);
  // A file URL and plain text are both refused with FAILED and the same fixed reason text.
  for (const char *link : {"file:///etc/passwd", "not a link"}) {
    SCOPED_TRACE(link);
    const std::string item = "{\"id\":\"odd1\",\"title\":\"odd.txt\",\"mimeType\":\"text/plain\",\"createdDate\":\"c\","
                             "\"modifiedDate\":\"m\",\"fileSize\":\"1\",\"downloadUrl\":\"u\",\"parents\":[]}";
    drive.Script("GET", "/drive/v2/files",
                 {FakeReply::Json(200, "{\"items\":[" + item + "],\"nextLink\":\"" + std::string(link) + "\"}")});
    RecordingFileList list;
    char *extra = nullptr;
    EXPECT_EQ(FAILED, object->GetFileList(folder.c_str(), &list, &extra));
    ASSERT_NE(nullptr, extra);
    EXPECT_EQ("the service named a next page that is no web address", std::string(extra));
    object->FreeMem(extra);
  }
}

// An item without a size, or with a negative one, is dropped from a listing. A page with no items,
// an item with no parents, or a body that is not JSON fails the listing with the given code.
TEST_F(FennickItems, MalformedPagesAndItems) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "malformed");
  const std::string good =
      "{\"id\":\"g1\",\"title\":\"good.txt\",\"mimeType\":\"text/plain\",\"createdDate\":\"c\","
      "\"modifiedDate\":\"m\",\"fileSize\":\"3\",\"downloadUrl\":\"u\",\"parents\":[{\"id\":\"" + folder + "\"}]}";
  const std::string noSize =
      "{\"id\":\"g2\",\"title\":\"odd.bin\",\"mimeType\":\"application/x-other\",\"createdDate\":\"c\","
      "\"modifiedDate\":\"m\",\"parents\":[]}";
  const std::string badSize =
      "{\"id\":\"g3\",\"title\":\"neg.bin\",\"mimeType\":\"text/plain\",\"createdDate\":\"c\","
      "\"modifiedDate\":\"m\",\"fileSize\":\"-5\",\"downloadUrl\":\"u\",\"parents\":[]}";
  const struct Row {
    const char *name;
    std::string body;
    int result;
    size_t listed;
  } rows[] = {
      {"an item without a size is left out", "{\"items\":[" + good + "," + noSize + "," + badSize + "]}", SUCCESS, 1},
      {"no items", "{\"kind\":\"drive#fileList\"}", ACCESS_VIOLATION, 0},
      {"an item without parents ends the listing", "{\"items\":[{\"id\":\"x\"}," + good + "]}", ACCESS_VIOLATION, 1},
      {"not JSON", "<html>busy</html>", JSON_PARSE_FAILED, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row scripts one page as the only answer to the listing.
    drive.Script("GET", "/drive/v2/files", {FakeReply::Json(200, row.body)});
    RecordingFileList list;
    EXPECT_EQ(row.result, object->GetFileList(folder.c_str(), &list, nullptr));
    EXPECT_EQ(row.listed, list.Count());
  }
  // Read through GetFileInfo, the same sizeless item gives ACCESS_VIOLATION instead of being left
  // out.
  drive.Script("GET", "/drive/v2/files/", {FakeReply::Json(200, noSize)});
  _FS_FILE_V2 record;
  EXPECT_EQ(ACCESS_VIOLATION, object->GetFileInfo("g2", &record, nullptr));
}

// Every operation refuses each unsafe id with INVALID_NAME. No request reaches the API host, as
// the final count shows.
TEST_F(FennickItems, UnsafeIdsAreRefusedWithoutARequest) {
  ASSERT_NE(nullptr, Connected());
  for (const std::string &unsafe : UnsafeItemIds()) {
    SCOPED_TRACE(unsafe);
    const char *id = unsafe.c_str();
    _FS_FILE_V2 record;
    RecordingFileList list;
    EXPECT_EQ(INVALID_NAME, object->GetFileInfo(id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->GetFileList(id, &list, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Delete(id, nullptr));
    EXPECT_EQ(INVALID_NAME, object->SetFileTime(id, "", "", "", &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Move(drive.RootId().c_str(), id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->CreateDirectoryW(id, &record, nullptr));
    if (*id) EXPECT_EQ(INVALID_NAME, UploadText(id, "x", "y", &record));  // "" is the root here
    std::string bytes;
    _FS_FILE_V2 unknown;
    unknown.id = id;  // no data block: the id would be looked up
    EXPECT_EQ(INVALID_NAME, ReadRecord(unknown, 0, 1, &bytes));
    if (*id) {
      _FS_FILE_V2 listed;
      listed.id = id;
      EXPECT_EQ(INVALID_NAME, UploadText(drive.RootId(), "x", "y", &listed)) << "a listed record's id too";
    }
  }
  // Only the API server's count is checked, and it covers every unsafe id and every operation
  // above.
  EXPECT_EQ(0u, drive.Http().RequestCount());
}

// A folder made with a null parent gets FS_ATTR_FOLDER and the root as its only parent. Rename and
// Move take the new name from the record, and a second Delete gives FILE_NOT_FOUND.
TEST_F(FennickItems, FoldersRenamesMovesAndDeletes) {
  ASSERT_NE(nullptr, Connected());
  _FS_FILE_V2 folder;
  folder.filename = "made";
  ASSERT_EQ(SUCCESS, object->CreateDirectoryW(nullptr, &folder, nullptr));
  EXPECT_EQ(static_cast<uint32_t>(FS_ATTR_FOLDER), folder.attr);
  EXPECT_EQ(std::deque<std::string>{drive.RootId()}, folder.parents);
  const std::string file = drive.AddFile(drive.RootId(), "old.txt", "o");
  _FS_FILE_V2 record;
  record.filename = "new.txt";
  // The name argument "ignored" does not become the new name; record.filename does.
  ASSERT_EQ(SUCCESS, object->Rename(file.c_str(), "ignored", &record, nullptr));
  EXPECT_EQ("new.txt", record.filename);
  record.filename = "moved.txt";
  ASSERT_EQ(SUCCESS, object->Move(file.c_str(), folder.id.c_str(), &record, nullptr));
  FakeFennick::Item moved;
  ASSERT_TRUE(drive.Child(folder.id, "moved.txt", &moved));
  EXPECT_EQ(SUCCESS, object->Delete(file.c_str(), nullptr));
  EXPECT_EQ(FILE_NOT_FOUND, object->Delete(file.c_str(), nullptr));
  // Both deletes, the one that worked and the one that found nothing, sent exactly one DELETE
  // each.
  EXPECT_EQ(2u, Requests("DELETE", "/drive/v2/files/").size()) << "one request each";
}

TEST_F(FennickItems, ChangeWalkReportsFoldersLastToFirstAndEnds) {
  ASSERT_NE(nullptr, Connected());
  // This sink records only folder ids, in the order they are reported.
  struct Sink final : IFileChanges {
    std::vector<std::string> folders;
    void OnFileChanged(const char *, _FS_FILE_V2 *) override {}
    void OnFileRemoved(const char *, const char *) override {}
    void OnFileChanged2(const char *, _FS_FILE_V2 *) override {}
    void OnFolderChanged(const char *id) override { folders.push_back(id); }
  };
  {
    Sink sink;
    // With no position yet, only the start token is asked for, nothing is reported, and the
    // position stays -1.
    EXPECT_EQ(SUCCESS, object->GetChanges(&sink, nullptr));
    EXPECT_TRUE(sink.folders.empty());
    EXPECT_EQ(1u, Requests("GET", "/drive/v3/changes/startPageToken").size());
    EXPECT_EQ(-1, object->ChangePosition()) << "the start token is not taken";
  }
  // A first page (scripted on the start-token path) that moves the position;
  // then the fake's own pages until one is empty.
  const int64_t start = drive.FeedPosition();
  const std::string a = drive.AddFolder(drive.RootId(), "A");
  drive.AddFile(a, "in-a.txt", "1");
  // The scripted changes are F1 in A, the folder B, and F2 in P1 and P2. Its newStartPageToken is
  // the feed position from before a was added.
  const std::string page =
      "{\"changes\":[{\"file\":{\"id\":\"F1\",\"mimeType\":\"text/plain\",\"parents\":[\"A\"]}},"
      "{\"file\":{\"id\":\"B\",\"mimeType\":\"" + std::string(FakeFennick::kFolderType) + "\"}},"
      "{\"file\":{\"id\":\"F2\",\"mimeType\":\"text/plain\",\"parents\":[\"P1\",\"P2\"]}}],"
      "\"newStartPageToken\":\"" + std::to_string(start) + "\"}";
  // The start-token request answers with this page, which moves the position from -1 to start.
  drive.Script("GET", "/drive/v3/changes/startPageToken", {FakeReply::Json(200, page)});
  ClearRequests();
  Sink sink;
  EXPECT_EQ(SUCCESS, object->GetChanges(&sink, nullptr)) << log.Text();
  // Changes are reported last to first, each file's parents last first, and a folder by its own
  // id. That gives P2, P1, B, A, then a from the fake's own page.
  EXPECT_EQ((std::vector<std::string>{"P2", "P1", "B", "A", a}), sink.folders);
  EXPECT_EQ(drive.FeedPosition(), object->ChangePosition());
  // After the scripted page, one fake page brings the changes since start and one empty page ends
  // the walk.
  EXPECT_EQ(2u, drive.Http().Requests("GET", "/drive/v3/changes").size())
      << "the fake's page, then an empty one";

  // A feed that never moves ends at once; a page without a position is an error.
  drive.Script("GET", "/drive/v3/changes",
               std::vector<FakeReply>(50, FakeReply::Json(200, "{\"changes\":[{\"file\":{\"id\":\"x\",\"mimeType\":\"a\"}}],"
                                                               "\"newStartPageToken\":\"" +
                                                                   std::to_string(object->ChangePosition()) + "\"}")));
  // A null sink is accepted; all 50 pages name the current position.
  EXPECT_EQ(SUCCESS, object->GetChanges(nullptr, nullptr));
  drive.ClearScripts();
  // A page without newStartPageToken is an error and reports no folders.
  drive.Script("GET", "/drive/v3/changes", {FakeReply::Json(200, "{\"changes\":[]}")});
  Sink none;
  EXPECT_EQ(ACCESS_VIOLATION, object->GetChanges(&none, nullptr));
  EXPECT_TRUE(none.folders.empty());
}

TEST_F(FennickItems, SignInThroughTheHeadlessBrowserGivesATokenTheDriveTakes) {
  std::string why;
  // SignInHeadless returns the saved sign-in state, or empty with the reason in why.
  const std::string saved = SignInHeadless(peers.provider, peers.site.SiteUrl(), "gdrive", &why);
  ASSERT_FALSE(saved.empty()) << why;

  // The host hands the saved state to the plug-in as its sign-in text.
  TokenAuth host;
  // The same saved document serves as the host's state and as the plug-in's sign-in text.
  host.SetDocument(saved);
  Fresh();
  ASSERT_EQ(SUCCESS, object->Connect(&host, saved.c_str())) << log.Text();
  char root[128];
  // len goes in as the buffer size, 128.
  unsigned len = sizeof root;
  ASSERT_EQ(SUCCESS, object->GetRootId(root, &len));
  EXPECT_EQ(drive.RootId(), root);
  const auto about = Requests("GET", "/drive/v2/about");
  ASSERT_FALSE(about.empty());
  EXPECT_EQ(peers.provider.ClientId(), about.back().QueryParams().at("cid")) << "cid from /args/client_id";
  // After Connect and GetRootId, the host must have nothing outstanding.
  EXPECT_EQ(0, host.Outstanding());
}

}  // namespace
