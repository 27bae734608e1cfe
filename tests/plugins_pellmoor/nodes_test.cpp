// Node operations and the sign-in: unsafe ids, listings in pages with
// malformed nodes, moves, the account job, the change feed, and the one
// sign-in through the authorisation library's headless browser.
#include <cstdlib>

#include "common/aerror.h"
#include "contract/host_services.h"
#include "tests/kit/headlesssignin/headless_signin.h"
#include "tests/plugins_pellmoor/pellmoor_object.h"

namespace {

using PellmoorNodes = PellmoorObject;

// Every id from UnsafeItemIds must be refused with INVALID_NAME by each entry point, whether it
// arrives as a parent, a node or an upload target, and the final check shows that none of these
// refusals reached the service.
TEST_F(PellmoorNodes, UnsafeIdsAreRefusedWithoutARequest) {
  ASSERT_NE(nullptr, Connected());
  for (const std::string &unsafe : UnsafeItemIds()) {
    SCOPED_TRACE(unsafe);
    const char *id = unsafe.c_str();
    _FS_FILE_V2 record;
    RecordingFileList list;
    std::string bytes;
    EXPECT_EQ(INVALID_NAME, object->GetFileInfo(id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->GetFileList(id, &list, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Delete(id, nullptr));
    EXPECT_EQ(INVALID_NAME, ReadText(id, 0, 1, &bytes));
    EXPECT_EQ(INVALID_NAME, UploadText(id, "x", "y", &record));
    // Only non-empty ids are also tried as the id inside the record handed to an upload into the
    // valid root, so the record's own id is checked as well as the parent.
    if (*id) {
      _FS_FILE_V2 listed;
      listed.id = id;
      EXPECT_EQ(INVALID_NAME, UploadText(drive.RootId(), "x", "y", &listed)) << "a listed record's id too";
    }
  }
  // The "*" method and "/" prefix count every request the fake API saw during the loop; the
  // expected count is zero.
  EXPECT_EQ(0u, ApiRequests("*", "/").size());
}

// Seven files with a page size of three come back as pages of 3, 3 and 1, so three GETs are
// expected. The first carries no query, and the next two carry the start tokens page-3 and page-6.
TEST_F(PellmoorNodes, ListingPagesSkipMalformedNodes) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "pages");
  for (int i = 0; i < 7; ++i) drive.AddFile(folder, "f" + std::to_string(i), std::string(i, 'x'));
  drive.SetPageSize(3);
  RecordingFileList list;
  EXPECT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &list, nullptr));
  // The page size is restored at once, so the scripted pages below and later tests get single-page
  // listings.
  drive.SetPageSize(200);
  EXPECT_EQ(7u, list.Count());
  const auto pages = ApiRequests("GET", "/drive/v1/nodes/" + folder + "/children");
  ASSERT_EQ(3u, pages.size());
  EXPECT_EQ("", pages[0].query);
  EXPECT_EQ("page-3", pages[1].QueryParams()["startToken"]);
  EXPECT_EQ("page-6", pages[2].QueryParams()["startToken"]);
  const _FS_FILE_V2 *f6 = list.Find("f6");
  ASSERT_NE(nullptr, f6);
  // File i was filled with i copies of 'x', so f6 holds 6 bytes.
  EXPECT_EQ(6, f6->size);
  EXPECT_EQ(FS_ATTR_FILE, f6->attr);

  // Nodes without id, dates, kind, or with a bad size are skipped and logged.
  drive.Script("GET", "/drive/v1/nodes/" + folder + "/children",
               {FakeReply::Json(200,
                                "{\"data\":[{\"id\":\"ok1\",\"name\":\"good\",\"kind\":\"FOLDER\","
                                "\"createdDate\":\"d\",\"modifiedDate\":\"d\"},"
                                "{\"name\":\"noid\",\"kind\":\"FILE\",\"createdDate\":\"d\",\"modifiedDate\":\"d\"},"
                                "{\"id\":\"x2\",\"name\":\"nokind\",\"createdDate\":\"d\",\"modifiedDate\":\"d\"},"
                                "{\"id\":\"x3\",\"name\":\"badsize\",\"kind\":\"FILE\",\"createdDate\":\"d\","
                                "\"modifiedDate\":\"d\",\"contentProperties\":{}},"
                                "42]}")});
  // The scripted page holds five entries: a complete folder, a file without id, a node without
  // kind, a file whose contentProperties has no size, and the bare number 42. Four are skipped,
  // and the log is cleared first so that the count covers only this listing.
  RecordingFileList odd;
  log.Clear();
  EXPECT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &odd, nullptr));
  ASSERT_EQ(1u, odd.Count());
  EXPECT_EQ("good", odd.Entries()[0].filename);
  EXPECT_EQ(4u, log.Count("skipped a malformed node"));

  // A page that is not JSON, or has no "data", fails the listing.
  for (const char *page : {"<html>", "{\"count\":0}"}) {
    // Each body fails the listing on its own: one is not JSON, and the other has no "data" member.
    drive.Script("GET", "/drive/v1/nodes/" + folder + "/children", {FakeReply::Json(200, page)});
    RecordingFileList broken;
    EXPECT_NE(SUCCESS, object->GetFileList(folder.c_str(), &broken, nullptr)) << page;
  }
}

// A service that hands out a page token again, or a page again, fails the
// listing at once, with a log line.
TEST_F(PellmoorNodes, AListingThatRepeatsItselfFailsAtOnce) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "repeating");
  for (int i = 0; i < 7; ++i) drive.AddFile(folder, "r" + std::to_string(i), "x");
  drive.SetPageSize(3);
  const std::string path = "/drive/v1/nodes/" + folder + "/children";
  // Each row either makes the fake answer the page starting at offset `at` with the page starting
  // at `with`, or scripts the first two replies. `why` is the reason text the failure log must
  // carry.
  const struct Row {
    const char *what;
    size_t at, with;
    const char *scripted;  // the second page, when not null
    const char *why;
  } rows[] = {
      {"the second page answered with the first again (its token repeats)", 3, 0, nullptr,
       "an item already listed"},
      {"the third page answered with the second again", 6, 3, nullptr, "an item already listed"},
      {"a token that repeats", 0, 0,
       "{\"data\":[{\"id\":\"n1\",\"name\":\"n1\",\"kind\":\"FOLDER\",\"createdDate\":\"d\","
       "\"modifiedDate\":\"d\"}],\"nextToken\":\"page-3\"}",
       "a next page already followed"},
      {"a page with nothing new that announces another", 0, 0, "{\"data\":[],\"nextToken\":\"page-9\"}",
       "no new item on a page"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // A zero `at` means the row uses a script rather than a repeated page.
    if (row.at) drive.RepeatPage(row.at, row.with);
    // The first reply is the normal first page, which announces page-3. The scripted second reply
    // then announces page-3 again, or an empty page with a new token.
    if (row.scripted) drive.Script("GET", path, {FakePellmoor::Normal(), FakeReply::Json(200, row.scripted)});
    log.Clear();
    ClearRequests();
    RecordingFileList list;
    EXPECT_EQ(FAILED, object->GetFileList(folder.c_str(), &list, nullptr));
    EXPECT_TRUE(log.Contains(std::string("repeats itself: ") + row.why)) << log.Text();
    // A repeat must stop the walk before any further request, so no row produces more than three
    // GETs.
    EXPECT_LE(ApiRequests("GET", path).size(), 3u) << "no page is asked for again";
    // Both kinds of tampering are undone after each row, so every row starts from the plain
    // seven-file folder.
    drive.ClearRepeatedPages();
    drive.ClearScripts();
  }
  // Once the repeats are cleared, the same folder lists all seven files again, so a failed walk
  // leaves no state that spoils the next one.
  RecordingFileList whole;
  ASSERT_EQ(SUCCESS, object->GetFileList(folder.c_str(), &whole, nullptr));
  EXPECT_EQ(7u, whole.Count());
  drive.SetPageSize(200);
}

TEST_F(PellmoorNodes, MovesAndTheRootThatCannotMove) {
  ASSERT_NE(nullptr, Connected());
  const std::string a = drive.AddFolder(drive.RootId(), "move-a");
  const std::string b = drive.AddFolder(drive.RootId(), "move-b");
  const std::string file = drive.AddFile(a, "m.txt", "m");
  _FS_FILE_V2 record;
  record.filename = "m.txt";
  // The record keeps the file's current name, so this move only changes the parent. The next check
  // expects no PATCH at all.
  EXPECT_EQ(SUCCESS, object->Move(file.c_str(), b.c_str(), &record, nullptr));
  EXPECT_TRUE(drive.Child(b, "m.txt", nullptr));
  EXPECT_EQ(0u, ApiRequests("PATCH", "/").size());
  record.filename = "renamed.txt";
  // Moving back under a new name must send exactly one PATCH, addressed to the node itself.
  EXPECT_EQ(SUCCESS, object->Move(file.c_str(), a.c_str(), &record, nullptr));
  EXPECT_TRUE(drive.Child(a, "renamed.txt", nullptr));
  EXPECT_EQ(1u, ApiRequests("PATCH", "/drive/v1/nodes/" + file).size());

  // The root lists no parent to move it from: refused before any change.
  ClearRequests();
  _FS_FILE_V2 root;
  EXPECT_EQ(ACCESS_DENIED, object->Move(drive.RootId().c_str(), a.c_str(), &root, nullptr));
  EXPECT_EQ(0u, ApiRequests("POST", "/").size());
}

// The endpoint reply names hosts of the service's choosing, here a port of
// its own for each URL: they are the service's, and get the bearer as the
// API does; the storage host the content URL redirects to (another host)
// never does. An address that is no HTTPS URL fails the sign-in, and
// nothing is sent there.
TEST_F(PellmoorNodes, TheHostsTheEndpointReplyNamesGetTheBearer) {
  // The fake serves the API, metadata and content hosts on separate ports; the test relies on that
  // to tell their requests apart.
  ASSERT_NE(drive.Api().Port(), drive.Metadata().Port());
  ASSERT_NE(drive.Api().Port(), drive.Content().Port());
  ClearRequests();
  object = new Pellmoor(&manager);
  EXPECT_EQ(0, object->SetOpt("agent", "Quillfern"));
  // A fresh instance signs in, so the endpoint lookup and the root lookup can be traced from an
  // empty request log.
  ASSERT_EQ(SUCCESS, object->Connect(&peers.tokens, "{\"args\":{}}")) << log.Text();
  const auto root = drive.Metadata().Requests("GET", "/drive/v1/nodes");
  ASSERT_EQ(1u, root.size()) << "the root is looked up at the metadata URL";
  EXPECT_TRUE(peers.provider.IsCurrentBearer(root[0].Header("Authorization")));
  // The API host may see only the endpoint and profile requests; everything else must go to the
  // hosts the endpoint reply named.
  for (const auto &r : drive.Api().Requests())
    EXPECT_TRUE(r.path == "/drive/v1/account/endpoint" || r.path == "/user/profile") << r.path;

  const std::string folder = drive.AddFolder(drive.RootId(), "hosts");
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, UploadText(folder, "there.txt", "and back", &record)) << lastReason;
  std::string bytes;
  ASSERT_EQ(SUCCESS, ReadText(record.id, 0, 8, &bytes)) << lastReason;
  EXPECT_EQ("and back", bytes);
  const auto content = drive.Content().Requests();
  // The upload and the read both reach the content host carrying the current bearer. The read's
  // single redirect to the storage host must carry no Authorization header.
  ASSERT_EQ(2u, content.size()) << "the upload and the read";
  for (const auto &r : content) EXPECT_TRUE(peers.provider.IsCurrentBearer(r.Header("Authorization"))) << r.path;
  ASSERT_EQ(1u, StorageRequests().size());
  EXPECT_FALSE(StorageRequests()[0].HasHeader("Authorization")) << "the storage host is another host";

  // This URL points at the real content port but uses plain HTTP, so it fails only on its scheme.
  const std::string plain = "http://127.0.0.1:" + std::to_string(drive.Content().Port()) + "/cdproxy/";
  const struct Row {
    const char *member;
    std::string url;
  } rows[] = {
      {"contentUrl", plain},
      {"metadataUrl", "file:///drive/v1/"},
      {"metadataUrl", "not a url"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.url);
    // Each reply starts as a valid endpoint document, and then one member is overwritten with the
    // row's address.
    Json::Value endpoints(Json::objectValue);
    endpoints["customerExists"] = true;
    endpoints["contentUrl"] = drive.Content().Url("/cdproxy/");
    endpoints["metadataUrl"] = drive.Metadata().Url("/drive/v1/");
    endpoints[row.member] = row.url;
    drive.Script("GET", "/drive/v1/account/endpoint", {JsonReply(200, endpoints)});
    ClearRequests();
    Pellmoor *signing = new Pellmoor(&manager);
    EXPECT_EQ(0, signing->SetOpt("agent", "Quillfern"));
    EXPECT_NE(SUCCESS, signing->Connect(&peers.tokens, "{\"args\":{}}"));
    signing->Release();
    drive.ClearScripts();
    // The failed sign-in must not have touched the metadata or content hosts at all.
    EXPECT_EQ(0u, drive.Metadata().RequestCount() + drive.Content().RequestCount()) << "nothing goes there";
    // The reason is read from the manager's store under the last issued id, and it must begin with
    // the expected prefix (find returns 0).
    const std::string reason = manager.Value(manager.IssuedIds().back(), kLastErrorKey);
    EXPECT_EQ(0u, reason.find(std::string("the service named a ") +
                              (row.member == std::string("contentUrl") ? "content" : "metadata") +
                              " URL that is no HTTPS address"))
        << reason;
  }
}

TEST_F(PellmoorNodes, AccountJobNamesAndQuota) {
  ASSERT_NE(nullptr, Connected());
  char name[256];
  int len = sizeof name;
  ASSERT_EQ(SUCCESS, object->GetDisplayName(name, &len));
  // The display name is the profile name followed by the email in parentheses.
  EXPECT_EQ("Pat Fern(pat@example.org)", std::string(name));
  len = static_cast<int>(strlen(name));
  // len is now the text length without its terminator, so the same buffer is reported as too
  // small.
  EXPECT_EQ(INSUFFICIENT_BUFFER, object->GetDisplayName(name, &len)) << "an exact fit has no room for the zero";
  uint64_t total = 0, used = 0;
  EXPECT_EQ(SUCCESS, object->GetQuota(&total, &used));
  EXPECT_EQ(107374182400ULL, total);
  // The quota was fetched during sign-in, so the first GetQuota answers from that and sends no
  // request.
  EXPECT_EQ(0u, ApiRequests("GET", "/drive/v1//account/quota").size()) << "fresh from the sign-in";
  // Even with both outputs null, this call goes to the service, as the count of one on the next
  // line shows.
  EXPECT_EQ(SUCCESS, object->GetQuota(nullptr, nullptr));
  EXPECT_EQ(1u, ApiRequests("GET", "/drive/v1//account/quota").size());

  // A profile without "email" fails the sign-in; without a token: 7003.
  drive.Script("GET", "/user/profile", {FakeReply::Json(200, "{\"name\":\"n\"}")});
  Pellmoor *second = new Pellmoor(&manager);
  second->SetOpt("agent", "Quillfern");
  // The scripted profile has a name but no email, so Connect fails with ACCESS_VIOLATION. After
  // that the instance reports FS_NEED_AUTHORIZE when asked for its credential.
  EXPECT_EQ(ACCESS_VIOLATION, second->Connect(&peers.tokens, "{}"));
  EXPECT_EQ(FS_NEED_AUTHORIZE, second->GetCredential(name, &len));
  EXPECT_EQ(AUTH_FAILED, second->Connect(nullptr, "{}"));
  // With the token source refusing, Connect fails the same way as with no token source at all.
  peers.tokens.SetRefuse(true);
  EXPECT_EQ(AUTH_FAILED, second->Connect(&peers.tokens, "{}"));
  peers.tokens.SetRefuse(false);
  second->Release();
}

// A change sink that records what it is told.
struct ChangeLog final : IFileChanges {
  // Each callback is appended as one line of text; attr and size are written as plain numbers.
  // OnFileChanged2 forwards to OnFileChanged, so both look alike, and folder notices are dropped.
  std::vector<std::string> calls;
  void OnFileChanged(const char *parent, _FS_FILE_V2 *e) override {
    calls.push_back(std::string("changed ") + parent + "/" + e->filename + " " + std::to_string(e->attr) +
                    " " + std::to_string(e->size));
  }
  void OnFileRemoved(const char *parent, const char *name) override {
    calls.push_back(std::string("removed ") + parent + "/" + name);
  }
  void OnFileChanged2(const char *p, _FS_FILE_V2 *e) override { OnFileChanged(p, e); }
  void OnFolderChanged(const char *) override {}
};

// Builds one change-feed node with fixed dates. `extra` is spliced in before the closing brace, so
// it must begin with a comma.
std::string Node(const char *id, const char *name, const char *kind, const char *status,
                 const char *parents, const char *extra = "") {
  return std::string("{\"id\":\"") + id + "\",\"name\":\"" + name + "\",\"kind\":\"" + kind +
         "\",\"status\":\"" + status + "\",\"parents\":" + parents +
         ",\"createdDate\":\"c\",\"modifiedDate\":\"m\"" + extra + "}";
}

// The feed is newline-separated JSON: two batches, then an end marker. The root node gives no
// call, and f1 appears twice but is reported once with its later size 9. The trashed node is
// reported as removed, and the two-parent folder once per parent, B first. The PENDING node gives
// no call, and the file without contentProperties is reported with size 0.
TEST_F(PellmoorNodes, ChangeFeedAdvancesItsCheckpoint) {
  ASSERT_NE(nullptr, Connected());
  object->SetOpt("lastchangeid", "c0");
  const std::string feed =
      "{\"checkpoint\":\"c1\",\"nodes\":[" + Node("r", "", "FOLDER", "AVAILABLE", "[]", ",\"isRoot\":true") +
      "," + Node("f1", "a.txt", "FILE", "AVAILABLE", "[\"A\"]", ",\"contentProperties\":{\"size\":5}") + "," +
      Node("f1", "a.txt", "FILE", "AVAILABLE", "[\"A\"]", ",\"contentProperties\":{\"size\":9}") + "]}\n" +
      "{\"checkpoint\":\"c2\",\"nodes\":[" + Node("f2", "gone", "FILE", "TRASH", "[\"A\"]") + "," +
      Node("d1", "both", "FOLDER", "AVAILABLE", "[\"A\",\"B\"]") + "," +
      Node("f3", "odd", "FILE", "PENDING", "[\"A\"]") + "," + Node("f4", "nosize", "FILE", "AVAILABLE", "[\"B\"]") +
      "]}\n{\"end\":true}\n";
  drive.Script("POST", "/drive/v1/changes/", {FakeReply::Text(200, feed)});
  ChangeLog sink;
  EXPECT_EQ(SUCCESS, object->GetChanges(&sink, nullptr));
  const auto requests = ApiRequests("POST", "/drive/v1/changes/");
  ASSERT_EQ(1u, requests.size());
  // The request body carries the checkpoint that was set through the lastchangeid option.
  EXPECT_NE(std::string::npos, requests[0].body.find("\"checkpoint\":\"c0\""));
  EXPECT_EQ((std::vector<std::string>{"changed A/a.txt 1 9", "removed A/gone", "changed B/both 2 0",
                                      "changed A/both 2 0", "changed B/nosize 1 0"}),
            sink.calls);
  EXPECT_EQ("c2", object->Checkpoint());
  // The new checkpoint is held by the object and also written to the manager under lastchangeid.
  EXPECT_EQ("c2", manager.Value(object->Pid(), "lastchangeid"));

  // "end" false: a second request from the last checkpoint; a feed whose
  // checkpoint stands still ends the walk.
  ClearRequests();
  // Both replies end with "end" false. The second request starts from c3, and because its reply
  // leaves the checkpoint at c3, the walk stops at two requests.
  drive.Script("POST", "/drive/v1/changes/",
               {FakeReply::Text(200, "{\"checkpoint\":\"c3\",\"nodes\":[]}\n{\"end\":false}\n"),
                FakeReply::Text(200, "{\"checkpoint\":\"c3\",\"nodes\":[]}\n{\"end\":false}\n")});
  EXPECT_EQ(SUCCESS, object->GetChanges(nullptr, nullptr));
  const auto again = ApiRequests("POST", "/drive/v1/changes/");
  ASSERT_EQ(2u, again.size());
  EXPECT_NE(std::string::npos, again[1].body.find("\"checkpoint\":\"c3\""));

  // A piece that is not JSON, or a node without its members: 1, earlier batches kept.
  for (const std::string &bad : {std::string("{\"checkpoint\":\"c4\",\"nodes\":[]}\nnot json\n"),
                                 std::string("{\"checkpoint\":\"c4\",\"nodes\":[{\"id\":\"x\"}]}\n")}) {
    drive.Script("POST", "/drive/v1/changes/", {FakeReply::Text(200, bad)});
    // Each bad body fails with FAILED, and the checkpoint still reads c4, the value from the first
    // piece of the first body.
    EXPECT_EQ(FAILED, object->GetChanges(nullptr, nullptr));
    EXPECT_EQ("c4", object->Checkpoint());
  }

  // GetCredential hands back the auth text and stores checkpoint and pid.
  char buf[256];
  int len = sizeof buf;
  // The credential is the auth text given to Connect, and the checkpoint store holds c4 after this
  // call.
  ASSERT_EQ(SUCCESS, object->GetCredential(buf, &len));
  EXPECT_EQ("{\"args\":{}}", std::string(buf));
  EXPECT_EQ("c4", manager.Value(object->Pid(), "lastchangeid"));
}

TEST_F(PellmoorNodes, SignInThroughTheHeadlessBrowserGivesATokenTheDriveTakes) {
  std::string why;
  // SignInHeadless returns the saved state, or an empty string with the reason in `why`.
  const std::string saved = SignInHeadless(peers.provider, peers.site.SiteUrl(), "pellmoor", &why);
  ASSERT_FALSE(saved.empty()) << why;

  // The host hands the saved state to the plug-in as its token document.
  TokenAuth host;
  host.SetDocument(saved);
  object = new Pellmoor(&manager);
  object->SetOpt("agent", "Quillfern");
  // The saved state serves both as the token document and as the auth text. The root id fetched
  // afterwards must match the fake drive's root, and the host's outstanding count must be back to
  // zero.
  ASSERT_EQ(SUCCESS, object->Connect(&host, saved.c_str()));
  char root[128];
  unsigned len = sizeof root;
  ASSERT_EQ(SUCCESS, object->GetRootId(root, &len));
  EXPECT_EQ(drive.RootId(), root);
  EXPECT_EQ(0, host.Outstanding());
}

}  // namespace
