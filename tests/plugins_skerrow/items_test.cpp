// Item operations of both editions: unsafe ids refused before any request,
// listings in pages (last entry first, links only to the service), remote
// items, eTags in if-match, ranged reads, and malformed answers.
#include "common/aerror.h"
#include "tests/plugins_skerrow/skerrow_object.h"

namespace {

using SkerrowItems = SkerrowObject;

TEST_F(SkerrowItems, UnsafeIdsAndNamesAreRefusedWithoutARequest) {
  ASSERT_NE(nullptr, Connected());
  // Every operation must refuse each id with INVALID_NAME; the count of zero requests at the end
  // shows the refusal comes before any request.
  for (const std::string &unsafe : UnsafeItemIds()) {
    SCOPED_TRACE(unsafe);
    const char *id = unsafe.c_str();
    _FS_FILE_V2 record;
    RecordingFileList list;
    std::string bytes;
    EXPECT_EQ(INVALID_NAME, object->GetFileInfo(id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->GetFileList(id, &list, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Delete(id, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Rename(id, "x", &record, nullptr));
    EXPECT_EQ(INVALID_NAME, ReadText(id, 0, 1, &bytes));
    EXPECT_EQ(INVALID_NAME, UploadText(id, "x", "y", &record));
    // The folder gets a valid name so the id alone is at fault.
    record.filename = "x";
    EXPECT_EQ(INVALID_NAME, object->CreateDirectoryW(id, &record, nullptr));
  }
  // Empty, ".", "..", a name with a slash and a name with an embedded NUL (a 3-byte string) are
  // all refused for upload and folder creation.
  for (const std::string name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 record;
    EXPECT_EQ(INVALID_NAME, UploadText(nullptr, name, "y", &record));
    record.filename = name;
    EXPECT_EQ(INVALID_NAME, object->CreateDirectoryW(nullptr, &record, nullptr));
  }
  EXPECT_EQ(0u, drive.Http().RequestCount());
}

TEST_F(SkerrowItems, ListingsComePageByPageEachPageLastEntryFirst) {
  for (bool personal : {false, true}) {
    SCOPED_TRACE(personal ? "personal" : "business");
    ASSERT_NE(nullptr, Connected(personal));
    _FS_FILE_V2 folder;
    folder.filename = std::string("pages-") + (personal ? "p" : "b");
    ASSERT_EQ(SUCCESS, object->CreateDirectoryW(nullptr, &folder, nullptr));
    for (int i = 0; i < 7; ++i) drive.AddFile(folder.id, "f" + std::to_string(i), std::string(i, 'x'));
    // 7 files at 3 per page give the pages f0-f2, f3-f5 and f6; each page is reported last entry
    // first, so the order is f2 f1 f0, f5 f4 f3, f6, after 3 GETs.
    drive.SetPageSize(3);
    RecordingFileList list;
    ASSERT_EQ(SUCCESS, object->GetFileList(folder.id.c_str(), &list, nullptr)) << log.Text();
    std::vector<std::string> names;
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    EXPECT_EQ((std::vector<std::string>{"f2", "f1", "f0", "f5", "f4", "f3", "f6"}), names);
    EXPECT_EQ(3u, Requests("GET", "").size());
    const _FS_FILE_V2 *f4 = list.Find("f4");
    ASSERT_NE(nullptr, f4);
    // f4 holds 4 'x' bytes; its data holds the item's eTag as a C string.
    EXPECT_EQ(4, f4->size);
    EXPECT_EQ(FS_ATTR_FILE, f4->attr);
    EXPECT_EQ(f4->lasttime, f4->modtime);
    ASSERT_TRUE(f4->data);
    EXPECT_EQ(drive.ETag(f4->id), static_cast<const char *>(f4->data.get()));
    // Restores a page size large enough that later listings come in one page.
    drive.SetPageSize(200);
  }
}

// A service whose next link comes again with a page already listed fails
// the listing at once, with a log line, instead of being asked again and
// again until the page bound.
TEST_F(SkerrowItems, AListingThatRepeatsItselfFailsAtOnce) {
  // at and with are item offsets; at 3 per page, 0, 3 and 6 start the three pages, so the page at
  // 'at' is answered with the page at 'with'.
  const struct Row {
    const char *what;
    size_t at, with;
  } rows[] = {
      {"the second page answered with the first again (its link repeats)", 3, 0},
      {"the third page answered with the second again", 6, 3},
  };
  for (bool personal : {false, true}) {
    ASSERT_NE(nullptr, Connected(personal));
    _FS_FILE_V2 folder;
    folder.filename = std::string("repeating-") + (personal ? "p" : "b");
    ASSERT_EQ(SUCCESS, object->CreateDirectoryW(nullptr, &folder, nullptr));
    for (int i = 0; i < 7; ++i) drive.AddFile(folder.id, "r" + std::to_string(i), "x");
    drive.SetPageSize(3);
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(personal ? "personal: " : "business: ") + row.what);
      drive.RepeatPage(row.at, row.with);
      log.Clear();
      ClearRequests();
      RecordingFileList list;
      EXPECT_EQ(FAILED, object->GetFileList(folder.id.c_str(), &list, nullptr));
      EXPECT_TRUE(log.Contains("repeats itself: an item already listed")) << log.Text();
      // No more than three GETs: the listing stops at the repeat and asks for no page again.
      EXPECT_LE(Requests("GET", "").size(), 3u) << "no page is asked for again";
      drive.ClearRepeatedPages();
    }
    // With the repeats cleared, the same folder lists all 7 files.
    RecordingFileList whole;
    ASSERT_EQ(SUCCESS, object->GetFileList(folder.id.c_str(), &whole, nullptr));
    EXPECT_EQ(7u, whole.Count());
    drive.SetPageSize(200);
  }
}

// Next-page links on another port of the service's host get its token; on
// another host, or by plain http, nothing of the sign-in, and the pages
// still come; a link that is no web address ends the listing with that
// reason, the first page staying listed.
TEST_F(SkerrowItems, ANextPageLinkOffTheServiceGoesWithoutTheToken) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder("root", "elsewhere");
  for (int i = 0; i < 3; ++i) drive.AddFile(folder, "e" + std::to_string(i), "x");
  // 3 files at 2 per page make two pages, the second fetched from the server the next link points
  // to, which must see exactly one request.
  drive.SetPageSize(2);
  const struct Row {
    FakeHttpServer *server;
    bool signedIn;
  } rows[] = {{&drive.UploadPort(), true}, {&drive.OtherHost(), false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.server->Url());
    drive.SetNextLinkOrigin(row.server->Url());
    ClearRequests();
    RecordingFileList list;
    ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &list, nullptr)) << log.Text();
    EXPECT_EQ(3u, list.Count());
    const auto pages = row.server->Requests();
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(row.signedIn, pages[0].HasHeader("Authorization"));
  }
  // For either link the listing fails after the one request to the drive, keeps the 2 entries of
  // the first page, and returns its reason in extra, freed through the object's FreeMem.
  for (const char *origin : {"not a url", "file://"}) {
    SCOPED_TRACE(origin);
    drive.SetNextLinkOrigin(origin);
    ClearRequests();
    RecordingFileList list;
    char *extra = nullptr;
    EXPECT_EQ(FAILED, object->GetFileList(folder.c_str(), &list, &extra));
    EXPECT_EQ(1u, drive.Http().RequestCount());
    EXPECT_EQ(2u, list.Count()) << "the first page stays listed";
    ASSERT_NE(nullptr, extra) << "the listing says why it failed";
    EXPECT_EQ("the service named a next page that is no web address", std::string(extra));
    object->FreeMem(extra);
  }
}

TEST_F(SkerrowItems, ThePersonalEditionNamesItsOwnOperationsInTheLog) {
  ASSERT_NE(nullptr, Connected(true));
  // A 500 to the listing must be logged under the personal name only.
  drive.Script("GET", "/", {FakeReply::Json(500, "{}")});
  RecordingFileList list;
  EXPECT_EQ(FAILED, object->GetFileList(nullptr, &list, nullptr));
  drive.ClearScripts();
  EXPECT_TRUE(log.Contains("Skerrow::GetFileList failed(500)")) << log.Text();
  EXPECT_FALSE(log.Contains("SkerrowBiz::")) << log.Text();
}

TEST_F(SkerrowItems, RemoteItemsAreDescribedByTheirRemoteMemberWithoutETag) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder("root", "shared");
  // The remote item's id and size come from its remote member: 12 is the length of "remote bytes".
  const std::string id = drive.AddRemoteFile(folder, "shared.txt", "remote bytes");
  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &list, nullptr));
  ASSERT_EQ(1u, list.Count());
  _FS_FILE_V2 entry = list.Entries()[0];
  EXPECT_EQ(id, entry.id);
  EXPECT_EQ(12, entry.size);
  EXPECT_FALSE(entry.data) << "no eTag for a remote item";
  // So a rename looks the item up first and sends its fresh eTag.
  ClearRequests();
  entry.filename = "renamed.txt";
  // Without an eTag the rename looks the item up first, so there are 2 requests, of which one is a
  // PATCH.
  ASSERT_EQ(SUCCESS, object->Rename(id.c_str(), "renamed.txt", &entry, nullptr));
  const auto patches = Requests("PATCH", "");
  ASSERT_EQ(1u, patches.size());
  EXPECT_EQ(2u, drive.Http().RequestCount()) << "lookup, then PATCH";
  EXPECT_EQ(std::string("renamed.txt"), entry.filename);
}

TEST_F(SkerrowItems, IfMatchCarriesTheKnownETagAndAStaleOneFails) {
  for (bool personal : {false, true}) {
    SCOPED_TRACE(personal ? "personal" : "business");
    ASSERT_NE(nullptr, Connected(personal));
    _FS_FILE_V2 record;
    ASSERT_EQ(SUCCESS, UploadText(nullptr, std::string("etag-") + (personal ? "p" : "b"), "abc", &record));
    ClearRequests();
    record.filename = record.filename + ".renamed";
    // The new name is taken from record.filename, not from the second argument: the body carries
    // only the record's name, and the record's eTag spares a lookup.
    ASSERT_EQ(SUCCESS, object->Rename(record.id.c_str(), "ignored", &record, nullptr)) << log.Text();
    ASSERT_EQ(1u, drive.Http().RequestCount()) << "the record's eTag, no lookup";
    EXPECT_EQ("{\"name\":\"" + record.filename + "\"}", drive.Http().Requests()[0].body);
    drive.Touch(record.id);  // changed elsewhere: the record's eTag is stale
    record.filename += "2";
    // The stale eTag makes the service answer 412, and the rename fails.
    EXPECT_EQ(FAILED, object->Rename(record.id.c_str(), "", &record, nullptr));
    EXPECT_TRUE(log.Contains("failed(412)"));
    ClearRequests();
    // A move into the root by path, with a fresh lookup for the eTag.
    const std::string folder = drive.AddFolder("root", std::string("move-") + (personal ? "p" : "b"));
    _FS_FILE_V2 moved;
    moved.filename = "moved";
    ASSERT_EQ(SUCCESS, object->Move(record.id.c_str(), folder.c_str(), &moved, nullptr)) << log.Text();
    FakeSkerrow::Item item;
    ASSERT_TRUE(drive.Find(record.id, &item));
    EXPECT_EQ(folder, item.parent);
    // An empty target moves into the root by path; a null id cannot be moved.
    ASSERT_EQ(SUCCESS, object->MoveDir(record.id.c_str(), "", &moved, nullptr));
    EXPECT_NE(std::string::npos, Requests("PATCH", "").back().body.find("\"path\":\"/drive/root:/\""));
    EXPECT_EQ(FAILED, object->Move(nullptr, "", &moved, nullptr));
    ASSERT_EQ(SUCCESS, object->Delete(record.id.c_str(), nullptr));
    EXPECT_FALSE(drive.Find(record.id, nullptr));
    // A second delete of the same id fails.
    EXPECT_EQ(FAILED, object->Delete(record.id.c_str(), nullptr)) << "gone";
  }
}

TEST_F(SkerrowItems, ReadsHandOnExactlyTheAskedRange) {
  ASSERT_NE(nullptr, Connected());
  const std::string content = PatternBytes(200000, 7);
  const std::string id = drive.AddFile("root", "read.bin", content);
  std::string bytes;
  ASSERT_EQ(SUCCESS, ReadText(id, 1000, 24, &bytes));
  EXPECT_EQ(content.substr(1000, 24), bytes);
  // The range ends at offset + length - 1 (1000 + 24 - 1 = 1023); identity encoding keeps the
  // bytes as stored.
  EXPECT_EQ("bytes=1000-1023", Requests("GET", "").back().Header("Range"));
  EXPECT_EQ("identity", Requests("GET", "").back().Header("Accept-Encoding"));
  ASSERT_EQ(SUCCESS, ReadText(id, 0, content.size(), &bytes));
  EXPECT_TRUE(bytes == content);
  ClearRequests();
  EXPECT_EQ(SUCCESS, ReadText(id, 5, 0, &bytes));
  EXPECT_EQ(0u, drive.Http().RequestCount()) << "length 0: no request";
  // The whole file answered to a range: only the asked bytes reach the sink.
  drive.SetIgnoreRange(true);
  // The whole 200000 bytes come back, yet the sink gets only bytes 150000 to 150099.
  ASSERT_EQ(SUCCESS, ReadText(id, 150000, 100, &bytes));
  EXPECT_EQ(content.substr(150000, 100), bytes);
  drive.SetIgnoreRange(false);
  // Cancelled before and during the transfer.
  BufferSink sink;
  // A handle already cancelled ends the read as READ_CANCELED.
  EXPECT_EQ(READ_CANCELED, object->Read(id.c_str(), 0, 10, MakeHandle(FS_STATE_CANCEL), &sink, nullptr));
  struct CancellingSink final : IFetchCallback {
    std::shared_ptr<_FS_HANDLE> handle;
    // Cancels the handle at the first chunk, so the read ends as cancelled midway.
    int OnData(uint64_t, const void *, uint32_t, uint32_t *) override {
      handle->Cancel();
      return 0;
    }
  } cancelling;
  cancelling.handle = MakeHandle(FS_STATE_DOWNLOAD);
  EXPECT_EQ(READ_CANCELED, object->Read(id.c_str(), 0, content.size(), cancelling.handle, &cancelling, nullptr));
}

TEST_F(SkerrowItems, BrokenReadsAndAnswersFailWithAClearCode) {
  ASSERT_NE(nullptr, Connected());
  const std::string content = PatternBytes(100000, 3);
  const std::string id = drive.AddFile("root", "broken.bin", content);
  // The cut reply announces 90000 bytes and drops the connection after 70000; shortBody delivers
  // 50000 of the 100000 asked.
  FakeReply cut = FakeReply::Text(206, content.substr(0, 90000), "application/octet-stream");
  cut.cutAfter = 70000;
  FakeReply shortBody = FakeReply::Text(206, content.substr(0, 50000), "application/octet-stream");
  struct Row {
    const char *what;
    FakeReply reply;
    int expected;
  };
  const Row rows[] = {
      {"connection dropped mid-reply", cut, FAILED},
      {"body shorter than asked", shortBody, FILE_READ_FAILED},
      {"429", FakeReply::Json(429, "{}"), FAILED},
      {"503", FakeReply::Json(503, "{}"), FAILED},
      {"404", FakeReply::Json(404, "{}"), FAILED},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    drive.Script("GET", "/biz/_api/v2.0/drive/items/" + id + "/content", {row.reply});
    BufferSink sink;
    EXPECT_EQ(row.expected,
              object->Read(id.c_str(), 0, content.size(), MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr));
    // In each row the sink gets less than the whole file.
    EXPECT_LT(sink.Bytes().size(), content.size());
  }
  // A refused read is re-authorised once and hands on nothing of the refusal.
  drive.Script("GET", "/biz/", {FakeReply::Json(401, "{\"error\":\"expired\"}")});
  std::string bytes;
  ASSERT_EQ(SUCCESS, ReadText(id, 0, content.size(), &bytes));
  EXPECT_TRUE(bytes == content);

  struct Answer {
    const char *what;
    FakeReply reply;
    int info;  // GetFileInfo
  };
  // A malformed item answer gives GetFileInfo a code that depends on the fault, while a listing
  // fails with FAILED for each of them.
  const Answer answers[] = {
      {"not JSON", FakeReply::Text(200, "<html>"), JSON_PARSE_FAILED},
      {"no id", FakeReply::Json(200, "{\"name\":\"x\",\"size\":1}"), ACCESS_VIOLATION},
      {"file without size", FakeReply::Json(200, "{\"id\":\"a\",\"name\":\"x\",\"file\":{}}"), ACCESS_VIOLATION},
      {"size of the wrong type", FakeReply::Json(200, "{\"id\":\"a\",\"name\":\"x\",\"size\":\"big\"}"), FAILED},
  };
  for (const Answer &a : answers) {
    SCOPED_TRACE(a.what);
    drive.Script("GET", "/biz/", {a.reply});
    _FS_FILE_V2 record;
    EXPECT_EQ(a.info, object->GetFileInfo(id.c_str(), &record, nullptr));
    drive.Script("GET", "/biz/", {a.reply});
    RecordingFileList list;
    EXPECT_EQ(FAILED, object->GetFileList(nullptr, &list, nullptr));
  }
  // A folder needs no size.
  drive.Script("GET", "/biz/", {FakeReply::Json(200, "{\"id\":\"f\",\"name\":\"d\",\"folder\":{}}")});
  _FS_FILE_V2 folder;
  ASSERT_EQ(SUCCESS, object->GetFileInfo("f", &folder, nullptr));
  EXPECT_EQ(FS_ATTR_FOLDER, folder.attr);
  EXPECT_EQ(0, folder.size);
}

}  // namespace
