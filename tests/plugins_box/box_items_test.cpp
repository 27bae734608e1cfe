// Box folders and items against the fake service: item records as one table,
// listings in pages (and the ways a listing fails whole), unsafe ids, item
// requests and their URLs, "cid", ranged reads also through a redirect, the
// account, and the one sign-in through the headless browser.
#include "common/aerror.h"
#include "common/iso_time.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/plugins_box/box_world.h"

namespace {

using BoxItems = BoxObject;

// Collects the file names in the order the listing recorded them, so comparing with a vector
// checks order as well as membership.
std::vector<std::string> Names(const RecordingFileList &list) {
  std::vector<std::string> names;
  for (const auto &e : list.Entries()) names.push_back(e.filename);
  return names;
}

// The folder holds a subfolder, a file, a web link and a file whose creation time the service
// sends as null. The checks cover which items come back, their ids, kinds and sizes, how their
// times are kept, and the fields the request asks for.
TEST_F(BoxItems, ItemRecordsAsTheServiceWritesThem) {
  const std::string folder = service.AddFolder("0", "items");
  const std::string sub = service.AddFolder(folder, "sub");
  const std::string file = service.AddFile(folder, "file.txt", "12345");
  service.AddWebLink(folder, "link");
  const std::string undated = service.AddFile(folder, "undated.txt", "x", FakeBox::Created::Null);
  ASSERT_NE(nullptr, Connected());
  // Taken before the listing, because an item sent with a null creation time must get a UTC time
  // from the plug-in that falls at or after this second.
  const int64_t before = time(nullptr);
  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &list, nullptr));
  EXPECT_EQ((std::vector<std::string>{"undated.txt", "file.txt", "sub"}), Names(list))
      << "reversed, the web link skipped";
  FakeBox::Item stored;
  ASSERT_TRUE(service.Find(file, &stored));
  // Expected id, kind and size per listed name; createdNow marks the one item whose creation time
  // comes from the plug-in rather than from the service's text.
  struct Case {
    const char *name;
    std::string id;
    uint32_t attr;
    int64_t size;
    bool createdNow;
  } cases[] = {
      {"sub", sub, FS_ATTR_FOLDER, 0, false},
      {"file.txt", file, FS_ATTR_FILE, 5, false},
      {"undated.txt", undated, FS_ATTR_FILE, 1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const _FS_FILE_V2 *entry = list.Find(c.name);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(c.id, entry->id);
    EXPECT_EQ(c.attr, entry->attr);
    EXPECT_EQ(c.size, entry->size);
    // The service's own texts are kept, zone offset and all.
    EXPECT_EQ("-08:00", entry->modtime.substr(entry->modtime.size() - 6));
    // The listing gives both modification fields the same text.
    EXPECT_EQ(entry->modtime, entry->lasttime);
    if (c.createdNow) {
      EXPECT_EQ('Z', entry->crtime.back());
      // 24 characters is the form with milliseconds and a Z: 4+1+2+1+2 for the date, 1 for the T,
      // 2+1+2+1+2 for the time, then 1+3 for the milliseconds and 1 for the Z.
      EXPECT_EQ(24u, entry->crtime.size()) << "UTC with milliseconds";
      EXPECT_GE(IsoTimeToUnix(entry->crtime), before);
    } else {
      EXPECT_EQ("-08:00", entry->crtime.substr(entry->crtime.size() - 6));
    }
  }
  // The last items request must ask for exactly these four fields, in this order.
  EXPECT_EQ("created_at,modified_at,size,name", ApiRequests("GET", "/2.0/folders/" + folder + "/items").back().QueryParams()["fields"]);

  // An item without "created_at" stops the listing.
  service.AddFile(folder, "broken.txt", "x", FakeBox::Created::Missing);
  // One bad item fails the whole listing, even though the other four items are fine, and no entry
  // is handed out.
  RecordingFileList broken;
  EXPECT_EQ(ACCESS_VIOLATION, object->GetFileList(folder.c_str(), &broken, nullptr));
  EXPECT_EQ(0u, broken.Count());
}

// The fake answers 100 items per page whatever limit is asked. So 250 items take three requests,
// at offsets 0, 100 and 200, each still asking for 1000.
TEST_F(BoxItems, ListingsReadEveryPageOrFailWhole) {
  const std::string folder = service.AddFolder("0", "paged");
  for (int i = 0; i < 250; ++i) service.AddFile(folder, "f" + std::to_string(1000 + i), "x");
  ASSERT_NE(nullptr, Connected());
  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &list, nullptr));
  EXPECT_EQ(250u, list.Count());
  // The newest item added comes first and the oldest last.
  EXPECT_EQ("f1249", list.Entries().front().filename);
  EXPECT_EQ("f1000", list.Entries().back().filename);
  const auto pages = ApiRequests("GET", "/2.0/folders/" + folder + "/items");
  ASSERT_EQ(3u, pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    auto query = pages[i].QueryParams();
    EXPECT_EQ(std::to_string(i * 100), query["offset"]);
    EXPECT_EQ("1000", query["limit"]);
  }

  // In each case the replies answer successive requests to this path in order, and
  // FakeBox::Normal() lets a page through as the fake would serve it. One case returns an empty
  // page at offset 100 against a total of 250. Another lists id 7 twice on one page.
  const std::string path = "/2.0/folders/" + folder + "/items";
  struct Case {
    const char *what;
    std::vector<FakeReply> replies;
    int result;
  } cases[] = {
      {"refused token", {FakeReply::Json(401, "{}")}, FAILED},
      {"second page fails", {FakeBox::Normal(), FakeReply::Json(500, "{}")}, FAILED},
      {"second page busy at every attempt", {FakeBox::Normal(), FakeReply::Json(503, "{}"),
       FakeReply::Json(429, "{}"), FakeReply::Json(503, "{}"), FakeReply::Json(503, "{}")}, FAILED},
      {"a page that does not advance",
       {FakeBox::Normal(), FakeReply::Json(200, R"({"total_count":250,"entries":[],"offset":100})")}, FAILED},
      {"an item twice on one page",
       {FakeReply::Json(200, R"({"total_count":3,"entries":[)"
                             R"({"type":"file","id":"7","name":"a","size":1,"created_at":null,"modified_at":null},)"
                             R"({"type":"file","id":"7","name":"a","size":1,"created_at":null,"modified_at":null}]})")},
       FAILED},
      {"not JSON", {FakeReply::Text(200, "<html>")}, JSON_PARSE_FAILED},
      // Cut without a length header the reply ends "whole" for the client.
      {"cut short", {FakeReply::Json(200, R"({"total_count":250,"entries":[{"type":"fi)")}, JSON_PARSE_FAILED},
      {"no total_count", {FakeReply::Json(200, R"({"entries":[]})")}, ACCESS_VIOLATION},
      {"entry without id",
       {FakeReply::Json(200, R"({"total_count":1,"entries":[{"type":"file","name":"x"}]})")}, ACCESS_VIOLATION},
  };
  object->SetSleeper([](int) {});  // busy pages are asked again at once here
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    service.Script("GET", path, c.replies);
    RecordingFileList failed;
    // The log is cleared and a fresh Extra is made for each case, so the checks below see only
    // this case's output.
    log.Clear();
    conformance::Extra extra(object);
    EXPECT_EQ(c.result, object->GetFileList(folder.c_str(), &failed, &extra));
    // The folder's failed row says why (the status, the repeat, the answer
    // that cannot be read), and a line in the log says what failed.
    EXPECT_FALSE(extra.Text().empty());
    EXPECT_GE(log.Count("[PROTOCOL  ] Box::GetFileList "), 1u) << log.Text();
    EXPECT_EQ(0u, failed.Count()) << "nothing of a failed listing is handed out";
    // The next case starts from normal replies again.
    service.ClearScripts();
  }
}

// A service that answers a later page with an earlier one (seen: offset 1000
// answered with page 1 again) would hide the rest of the folder behind
// repeated items: the listing fails whole, with a log line.
TEST_F(BoxItems, AListingThatRepeatsAPageFails) {
  const std::string folder = service.AddFolder("0", "repeating");
  for (int i = 0; i < 1500; ++i) service.AddFile(folder, "f" + std::to_string(10000 + i), "x");
  // With pages of 1000, the 1500 items take exactly two requests. The repeated page is then the
  // second and last one asked, and the request count below shows the listing stops there.
  service.SetPageSize(1000);
  ASSERT_NE(nullptr, Connected());
  const std::string path = "/2.0/folders/" + folder + "/items";
  struct Case {
    const char *what;
    size_t at, with;
  } cases[] = {
      {"offset 1000 answered with page 1 again", 1000, 0},
      {"offset 1000 answered from offset 1 (one new item, the rest repeated)", 1000, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The page asked for at offset c.at is answered from offset c.with.
    service.RepeatPage(c.at, c.with);
    log.Clear();
    ClearRequests();
    RecordingFileList list;
    conformance::Extra extra(object);
    EXPECT_EQ(FAILED, object->GetFileList(folder.c_str(), &list, &extra));
    EXPECT_EQ(0u, list.Count()) << "nothing of a failed listing is handed out";
    EXPECT_TRUE(log.Contains("repeats itself: an item already listed")) << log.Text();
    EXPECT_EQ("the service repeats its listing: an item already listed", extra.Text());
    EXPECT_EQ(2u, ApiRequests("GET", path).size());
    service.ClearRepeatedPages();
  }
  // Once the repeats are cleared, the same folder lists whole. The page size goes back to the
  // fake's 100 for the tests that follow.
  RecordingFileList whole;
  ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &whole, nullptr));
  EXPECT_EQ(1500u, whole.Count());
  service.SetPageSize(100);
}

TEST_F(BoxItems, UnsafeIdsAreRefusedWithoutARequest) {
  ASSERT_NE(nullptr, Connected());
  ClearRequests();
  // Every entry point must refuse each unsafe id with INVALID_NAME. The request count checked
  // after the loop shows that all of these refusals happen before anything is sent.
  for (const std::string &unsafe : UnsafeItemIds()) {
    const char *id = unsafe.c_str();
    SCOPED_TRACE(unsafe);
    RecordingFileList list;
    _FS_FILE_V2 record;
    record.filename = "fine";
    BufferSink sink;
    BufferSource source("x");
    EXPECT_EQ(INVALID_NAME, object->GetFileList(id, &list, nullptr));
    EXPECT_EQ(INVALID_NAME, object->GetFileInfo(id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Read(id, 0, 1, MakeHandle(1), &sink, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Delete(id, nullptr));
    EXPECT_EQ(INVALID_NAME, object->DeleteDirectory(id, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Rename(id, nullptr, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Move("1", id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->MoveDir(id, "0", &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->CreateDirectoryW(id, &record, nullptr));
    record.size = 1;
    EXPECT_EQ(INVALID_NAME, object->Upload(id, MakeHandle(2), &source, &record, 1, nullptr));
    // This second upload puts the unsafe id in the record as the file to version and uses the safe
    // root as the parent. It only runs for a non-empty id.
    record.id = id;  // the file a new version is for ("" is a new file)
    if (*id) EXPECT_EQ(INVALID_NAME, object->Upload("0", MakeHandle(2), &source, &record, 1, nullptr));
  }
  EXPECT_EQ(0u, RequestCount());
}

TEST_F(BoxItems, ItemRequestsCarryTheirBodiesAndTheClientId) {
  const std::string folder = service.AddFolder("0", "ops");
  const std::string target = service.AddFolder("0", "target");
  const std::string file = service.AddFile(folder, "a.txt", "abc");
  ASSERT_NE(nullptr, Connected());

  // A folder id asked for as a file: the files URL, refused, 22.
  _FS_FILE_V2 record;
  record.attr = FS_ATTR_FILE;
  EXPECT_EQ(ACCESS_DENIED, object->GetFileInfo(folder.c_str(), &record, nullptr));
  // The record's attr picks the files or folders URL for the same id. As a folder, the same id
  // succeeds and fills in the name.
  EXPECT_EQ(1u, ApiRequests("GET", "/2.0/files/" + folder).size());
  record.attr = FS_ATTR_FOLDER;
  ASSERT_EQ(SUCCESS, object->GetFileInfo(folder.c_str(), &record, nullptr));
  EXPECT_EQ("ops", record.filename);

  record.filename = "renamed";
  // The new name comes from record.filename, not from the second argument, as the PUT body shows.
  ASSERT_EQ(SUCCESS, object->Rename(folder.c_str(), "ignored", &record, nullptr));
  auto put = ApiRequests("PUT", "/2.0/folders/" + folder).back();
  // Bodies are compact JSON followed by a newline.
  EXPECT_EQ("{\"name\":\"renamed\"}\n", put.body);
  EXPECT_EQ("application/json", put.Header("Content-Type"));

  _FS_FILE_V2 moved;
  moved.filename = "b \"q\".txt";
  ASSERT_EQ(SUCCESS, object->Move(file.c_str(), target.c_str(), &moved, nullptr));
  // The quotes in the name arrive escaped, and the destination goes in as parent.id.
  EXPECT_EQ("{\"name\":\"b \\\"q\\\".txt\",\"parent\":{\"id\":\"" + target + "\"}}\n",
            ApiRequests("PUT", "/2.0/files/" + file).back().body);
  FakeBox::Item stored;
  ASSERT_TRUE(service.Find(file, &stored));
  EXPECT_EQ(target, stored.parent);
  // Move fills moved.size from the service's record of the three-byte file.
  EXPECT_EQ(3, moved.size);

  _FS_FILE_V2 made;
  made.filename = "new";
  // A null parent creates the folder under "0".
  ASSERT_EQ(SUCCESS, object->CreateDirectoryW(nullptr, &made, nullptr));
  EXPECT_EQ("{\"name\":\"new\",\"parent\":{\"id\":\"0\"}}\n", ApiRequests("POST", "/2.0/folders").back().body);
  EXPECT_EQ(FS_ATTR_FOLDER, made.attr);
  EXPECT_EQ(ACCESS_DENIED, object->CreateDirectoryW(nullptr, &made, nullptr)) << "the name is taken";

  // A folder with something in it is not deleted (no recursion).
  EXPECT_EQ(ACCESS_DENIED, object->DeleteDirectory(target.c_str(), nullptr));
  EXPECT_EQ(SUCCESS, object->Delete(file.c_str(), nullptr));
  EXPECT_EQ(SUCCESS, object->DeleteDirectory(target.c_str(), nullptr));
  // DELETE carries the client id as a form body; the other requests carry it in the query, which
  // is why the loop below reads each one from the matching place.
  EXPECT_EQ("cid=" + peers.provider.ClientId(), ApiRequests("DELETE", "/2.0/files/").back().body);

  // Every request carried the client id (the fake refuses any without).
  for (const auto &r : service.Api().Requests()) {
    SCOPED_TRACE(r.method + " " + r.path);
    const auto where = r.method == "DELETE" ? FakeRequest::ParseForm(r.body) : r.QueryParams();
    EXPECT_EQ(peers.provider.ClientId(), where.count("cid") ? where.at("cid") : "");
  }
  // A sign-in without "args": no "cid" at all.
  service.SetClientId("");
  ASSERT_NE(nullptr, Connected(false));
  RecordingFileList list;
  EXPECT_EQ(SUCCESS, object->GetFileList("0", &list, nullptr));
  // With the service's client id emptied, the listing sends no cid key at all rather than an empty
  // one. The next line restores the id for later tests.
  EXPECT_EQ(0u, ApiRequests("GET", "/2.0/folders/0/items").back().QueryParams().count("cid"));
  service.SetClientId(peers.provider.ClientId());
}

TEST_F(BoxItems, ReadsRangesDirectlyOrThroughARedirectWithoutTheBearer) {
  const std::string bytes = PatternBytes(150000, 9);
  const std::string id = service.AddFile("0", "read.bin", bytes);
  ASSERT_NE(nullptr, Connected());
  for (bool redirect : {false, true}) {
    SCOPED_TRACE(redirect);
    service.SetRedirectContent(redirect);
    ClearRequests();
    BufferSink sink(1000);
    ASSERT_EQ(SUCCESS, object->Read(id.c_str(), 1000, 100000, MakeHandle(1), &sink, nullptr)) << log.Text();
    EXPECT_TRUE(sink.Bytes() == bytes.substr(1000, 100000));
    // Asking 100000 bytes from offset 1000 gives an inclusive range: 1000 + 100000 − 1 = 100999.
    EXPECT_EQ("bytes=1000-100999", ApiRequests("GET", "/2.0/files/" + id + "/content").back().Header("Range"));
    EXPECT_EQ("identity", ApiRequests("GET", "/2.0/files/" + id + "/content").back().Header("Accept-Encoding"));
    // With the redirect, the content request is followed by exactly one GET on /dl/ at the upload
    // host. That GET carries no Authorization header and keeps the identity encoding.
    const auto downloads = RequestsMatching(service.Upload(), "GET", "/dl/");
    ASSERT_EQ(redirect ? 1u : 0u, downloads.size());
    if (redirect) EXPECT_FALSE(downloads[0].HasHeader("Authorization"));
    if (redirect) EXPECT_EQ("identity", downloads[0].Header("Accept-Encoding")) << "also after the redirect";
  }
  service.SetRedirectContent(false);
  ClearRequests();
  BufferSink none;
  // A zero-length read succeeds without sending any request.
  EXPECT_EQ(SUCCESS, object->Read(id.c_str(), 0, 0, MakeHandle(1), &none, nullptr));
  EXPECT_EQ(0u, RequestCount());
  EXPECT_EQ(READ_CANCELED, object->Read(id.c_str(), 0, 10, MakeHandle(4), &none, nullptr));
  // A 401 scripted on the file's own path fails the read with FILE_READ_FAILED before any byte
  // reaches the sink.
  service.Script("GET", "/2.0/files/" + id, {FakeReply::Json(401, "{}")});
  EXPECT_EQ(FILE_READ_FAILED, object->Read(id.c_str(), 0, 10, MakeHandle(1), &none, nullptr));
  EXPECT_EQ(0, none.Calls());
}

TEST_F(BoxItems, AccountNamesAndQuota) {
  ASSERT_NE(nullptr, Connected());
  char buf[256];
  // len goes in as the buffer's size.
  int len = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetDisplayName(buf, &len));
  // The display name is the user's name followed by the login in parentheses.
  EXPECT_EQ("Ann Box(ann@box.example)", std::string(buf));
  uint64_t total = 0;
  EXPECT_EQ(SUCCESS, object->GetQuota(&total, nullptr));
  // 5368709120 bytes is 5 × 1024³.
  EXPECT_EQ(5368709120ULL, total);
  EXPECT_EQ(32u, object->GetCapabilities());
  // A user reply holding only id, name and login makes Connect fail with ACCESS_VIOLATION.
  service.Script("GET", "/2.0/users/me", {FakeReply::Json(200, R"({"id":"1","name":"x","login":"y"})")});
  EXPECT_EQ(ACCESS_VIOLATION, object->Connect(nullptr, TokenSignIn(peers.provider).c_str()));
}

TEST_F(BoxItems, SignInThroughTheHeadlessBrowserGivesATokenTheServiceTakes) {
  std::string why;
  // The saved string comes back empty on failure, and why then holds the reason.
  const std::string saved = SignInHeadless(peers.provider, peers.site.SiteUrl(), "box", &why);
  ASSERT_FALSE(saved.empty()) << why;
  // A fresh Box object connects with nothing but the saved string. Listing with a null folder id
  // then succeeds, which shows the service takes that token.
  object = new Box(&manager);
  ASSERT_EQ(SUCCESS, object->Connect(nullptr, saved.c_str()));
  RecordingFileList list;
  EXPECT_EQ(SUCCESS, object->GetFileList(nullptr, &list, nullptr));
}

}  // namespace
