// Lantry metadata and file operations against the fake service: ids and
// paths, "modified", listings (order, the file limit, refused tokens,
// malformed answers), unsafe ids and names, ranged reads, the account, and
// the one sign-in through the authorisation library's headless browser.
#include <algorithm>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "plugins/lantry/lantry_paths.h"
#include "plugins/lantry/modified_time.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/signin/sign_in.h"
#include "tests/plugins_lantry/lantry_world.h"

namespace {

using LantryItems = LantryObject;

// Service path -> id, name; and the "to_path" a rename to "new name" and a
// move into the root give.
TEST(LantryPaths, IdsNamesAndTargetPaths) {
  // path is as the service writes it, id its percent-encoded form, name its last component,
  // renamed the target of renaming the id to "new name", and movedToRoot the target of a move into
  // the root. For example, "/dir/" loses its trailing slash as id "/dir" and yields name "dir".
  struct Case {
    const char *path, *id, *name, *renamed, *movedToRoot;
  } cases[] = {
      {"/a b/c%d", "/a%20b/c%25d", "c%d", "/a b/new name", "//new name"},
      {"/Photos/My Trip/a b.jpg", "/Photos/My%20Trip/a%20b.jpg", "a b.jpg", "/Photos/My Trip/new name",
       "//new name"},
      {"/old.txt", "/old.txt", "old.txt", "/new name", "//new name"},
      {"/dir/", "/dir", "dir", "/new name", "//new name"},
      {"/Grüße/#?&+", "/Gr%C3%BC%C3%9Fe/%23%3F%26%2B", "#?&+", "/Grüße/new name", "//new name"},
      {"/", "", "", "/new name", "//new name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.id, LantryIdFromPath(c.path));
    EXPECT_EQ(c.name, LantryNameFromPath(c.path));
    // Only the root case has an empty id; it has no parent to rename within, so the round trip and
    // target checks are skipped for it.
    if (!*c.id) continue;
    // A round trip, for example "/a%20b/c%25d" to the path "/a b/c%d" and back, must give the same
    // id again.
    EXPECT_EQ(c.id, LantryIdFromPath(LantryPathOfId(c.id))) << "an id and its path agree";
    EXPECT_EQ(c.renamed, LantryRenamedPath(c.id, "new name"));
    // Joining under "/" keeps both slashes, so the result is "//new name" in every case.
    EXPECT_EQ(c.movedToRoot, LantryChildPath("/", "new name"));
  }
}

// Dates with a numeric offset or "GMT" become UTC ISO text with milliseconds; a missing zone, an
// impossible day, ISO input, trailing words and empty text are refused.
TEST(LantryPaths, ModifiedTimes) {
  // Worked case: "01:31:20 +0200" minus two hours crosses back to 23:31:20 on the 20th, and
  // "23:30:00 -0130" plus ninety minutes crosses into the next year.
  struct Case {
    const char *text;
    const char *iso;  // null: refused
  } cases[] = {
      {"Sat, 21 Aug 2010 22:31:20 +0000", "2010-08-21T22:31:20.000Z"},
      {"Sat, 21 Aug 2010 22:31:20 +0200", "2010-08-21T20:31:20.000Z"},
      {"Sat, 21 Aug 2010 01:31:20 +0200", "2010-08-20T23:31:20.000Z"},
      {"Fri, 31 Dec 2010 23:30:00 -0130", "2011-01-01T01:00:00.000Z"},
      {"Mon, 01 Jan 2046 00:00:00 +0000", "2046-01-01T00:00:00.000Z"},
      {"Sat, 21 Aug 2010 22:31:20 GMT", "2010-08-21T22:31:20.000Z"},
      {"Sat, 21 Aug 2010 22:31:20", nullptr},
      {"Sat, 31 Feb 2010 22:31:20 +0000", nullptr},
      {"2010-08-21T22:31:20Z", nullptr},
      {"Sat, 21 Aug 2010 22:31:20 +0000 trailing", nullptr},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The "untouched" marker shows that a refused text leaves the output string as it was.
    std::string iso = "untouched";
    EXPECT_EQ(c.iso != nullptr, LantryModifiedToIso(c.text, &iso));
    EXPECT_EQ(c.iso ? c.iso : "untouched", iso);
  }
}

TEST_F(LantryItems, RecordsFromTheServiceWithTheirTimes) {
  service.AddFolder("/items");
  service.AddFolder("/items/a b");
  service.AddFile("/items/a b/c%d", "12345", 1282429880);  // 2010-08-21T22:31:20Z
  ASSERT_NE(nullptr, Connected());
  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList("/items/a%20b", &list, nullptr));
  ASSERT_EQ(1u, list.Count());
  // The entry is a copy, so the later checks read the record as the list received it.
  const _FS_FILE_V2 file = list.Entries()[0];
  // The id stays percent-encoded while filename is the decoded last component.
  EXPECT_EQ("/items/a%20b/c%25d", file.id);
  EXPECT_EQ("c%d", file.filename);
  EXPECT_EQ(FS_ATTR_FILE, file.attr);
  EXPECT_EQ(5, file.size);
  // The service writes +0200; the record holds UTC.
  EXPECT_EQ("2010-08-21T22:31:20.000Z", file.modtime);
  // The service sends one "modified" value, and the record uses it for all three times.
  EXPECT_EQ(file.modtime, file.lasttime);
  EXPECT_EQ(file.modtime, file.crtime);

  // The root: empty id and name, a folder, the current time.
  _FS_FILE_V2 root;
  // The size is set beforehand so that a folder record is seen to keep it rather than have it
  // overwritten.
  root.size = 77;
  // The time is taken before the call, so a root time of "now" can only be at or after it.
  const int64_t before = time(nullptr);
  ASSERT_EQ(SUCCESS, object->GetFileInfo(nullptr, &root, nullptr));
  EXPECT_EQ("", root.id);
  EXPECT_EQ("", root.filename);
  EXPECT_EQ(FS_ATTR_FOLDER, root.attr);
  EXPECT_EQ(77, root.size) << "a folder keeps the size it had";
  EXPECT_GE(IsoTimeToUnix(root.modtime), before);
  // The root is looked up as "/1/metadata/auto/" with a trailing slash and list=false, so the
  // service is not asked for its children.
  const auto asked = ApiRequests("GET", "/1/metadata/auto");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ("/1/metadata/auto/", asked.back().path);
  EXPECT_EQ("false", asked.back().QueryParams()["list"]);

  // A "modified" the reader refuses is the current time, with a warning.
  service.Script("GET", "/1/metadata/auto/items/x",
                 {FakeReply::Json(200, R"({"path":"/items/x","is_dir":false,"bytes":1,"modified":"yesterday"})")});
  // The scripted answer replaces the fake's own for this one path, with a "modified" the reader
  // cannot parse.
  _FS_FILE_V2 odd;
  ASSERT_EQ(SUCCESS, object->GetFileInfo("/items/x", &odd, nullptr));
  EXPECT_GE(IsoTimeToUnix(odd.modtime), before);
  EXPECT_TRUE(log.Contains("unreadable modified [yesterday]"));
}

TEST_F(LantryItems, ListingsHandOutReversedOrFailWhole) {
  service.AddFolder("/list");
  for (const char *name : {"a", "b", "c"}) service.AddFile(std::string("/list/") + name, name);
  ASSERT_NE(nullptr, Connected());
  RecordingFileList list;
  ASSERT_EQ(SUCCESS, object->GetFileList("/list", &list, nullptr));
  std::vector<std::string> names;
  for (const auto &e : list.Entries()) names.push_back(e.filename);
  // The fake holds a, b and c in that order, and the listing hands them out last first.
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), names);
  const auto query = ApiRequests("GET", "/1/metadata/auto/list").back().QueryParams();
  // 25000 is Lantry::kFileLimit, the same limit the full-folder test fills to exactly.
  EXPECT_EQ("25000", query.at("file_limit"));
  EXPECT_EQ("true", query.at("list"));

  // Every failure says why, in words, and leaves a line in the log.
  const char *const unreadable = "the service's answer cannot be read";
  // added is how many entries reached the list before the failure stopped the walk; entries
  // already handed over stay in the list.
  struct Case {
    const char *what;
    FakeReply reply;
    int result;
    size_t added;
    const char *reason;
  } cases[] = {
      {"refused token", FakeReply::Json(401, R"({"error":"invalid token"})"), FAILED, 0,
       "the service refused the sign-in (401 Unauthorized: invalid token)"},
      {"server error", FakeReply::Json(500, "{}"), FAILED, 0, "500 Internal Server Error"},
      {"not JSON", FakeReply::Text(200, "<html>"), JSON_PARSE_FAILED, 0,
       "the service's answer is not JSON (cut short?)"},
      // Cut without a length header the reply ends "whole" for the client.
      {"cut short", FakeReply::Json(200, R"({"contents":[{"path":"/list/a","is_d)"), JSON_PARSE_FAILED, 0,
       "the service's answer is not JSON (cut short?)"},
      {"no contents", FakeReply::Json(200, R"({"path":"/list","is_dir":true})"), ACCESS_VIOLATION, 0, unreadable},
      // Walked from the end: "z" is added before the entry without a path stops it.
      {"entry without path",
       FakeReply::Json(200, R"({"contents":[{"path":"/list/a","is_dir":true},{"is_dir":true},)"
                            R"({"path":"/list/z","is_dir":true}]})"),
       ACCESS_VIOLATION, 1, unreadable},
      {"file without bytes", FakeReply::Json(200, R"({"contents":[{"path":"/list/a","is_dir":false}]})"),
       ACCESS_VIOLATION, 0, unreadable},
  };
  // Each case scripts one reply for the next listing request, and the log is cleared so the count
  // below sees only this call's lines.
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    service.Script("GET", "/1/metadata/auto/list", {c.reply});
    RecordingFileList failed;
    log.Clear();
    // Extra collects the reason text that the failure gives in words.
    conformance::Extra extra(object);
    EXPECT_EQ(c.result, object->GetFileList("/list", &failed, &extra));
    EXPECT_EQ(c.added, failed.Count());
    EXPECT_EQ(c.reason, extra.Text());
    EXPECT_GE(log.Count("[PROTOCOL  ] Lantry::GetFileList "), 1u) << log.Text();
  }
}

// The service refuses a folder above the file limit (406) and never cuts a
// listing: a folder of exactly file_limit entries lists whole, one more fails.
TEST_F(LantryItems, AFolderAtTheFileLimitListsWholeAndOneAboveFails) {
  service.AddFolder("/full");
  // This fills the folder with exactly kFileLimit empty files, the most the service still lists.
  for (int i = 0; i < Lantry::kFileLimit; ++i) service.AddFile("/full/f" + std::to_string(i), "");
  ASSERT_NE(nullptr, Connected());
  RecordingFileList whole;
  ASSERT_EQ(SUCCESS, object->GetFileList("/full", &whole, nullptr)) << "exactly 25000 entries";
  EXPECT_EQ(static_cast<size_t>(Lantry::kFileLimit), whole.Count());

  // One more file makes kFileLimit + 1 entries, which the service refuses with 406 instead of
  // cutting the listing.
  service.AddFile("/full/one-more", "");
  RecordingFileList above;
  EXPECT_EQ(FAILED, object->GetFileList("/full", &above, nullptr)) << "25001 entries";
  // A refused listing hands out no entries at all.
  EXPECT_EQ(0u, above.Count());
  EXPECT_TRUE(log.Contains("failed(406)")) << log.Text();
}

TEST_F(LantryItems, UnsafeIdsAndNamesAreRefusedWithoutARequest) {
  ASSERT_NE(nullptr, Connected());
  // The request record is cleared after connecting, so the final count of zero covers only the
  // refused calls below.
  ClearRequests();
  // These cover query and fragment characters, a raw space, tab and DEL, bad or truncated percent
  // escapes, dot segments, a relative id and an empty one. A raw "/a b" is refused while "/a%20b"
  // is taken, so ids must arrive encoded.
  for (const char *id : {"/a?b", "/a#b", "/a b", "/a\tb", "/a\x7f", "/a%zz", "/a%2", "/a%", "/a/../b", "/.",
                         "relative", ""}) {
    SCOPED_TRACE(id);
    RecordingFileList list;
    _FS_FILE_V2 record;
    record.filename = "fine";
    BufferSink sink;
    // Seven operations, each of which takes an id, must refuse it alike with INVALID_NAME.
    EXPECT_EQ(INVALID_NAME, object->GetFileList(id, &list, nullptr));
    EXPECT_EQ(INVALID_NAME, object->GetFileInfo(id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Read(id, 0, 1, MakeHandle(1), &sink, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Delete(id, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Rename(id, nullptr, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Move("/fine", id, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->CreateDirectoryW(id, &record, nullptr));
  }
  // Names join paths: one that is no single component is refused.
  for (const std::string name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    _FS_FILE_V2 record;
    record.filename = name;
    // The upload carries one real byte, so its refusal can only come from the name.
    record.size = 1;
    BufferSource source("x");
    EXPECT_EQ(INVALID_NAME, object->CreateDirectoryW("/", &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Rename("/fine", nullptr, &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Move("/fine", "/", &record, nullptr));
    EXPECT_EQ(INVALID_NAME, object->Upload("/", MakeHandle(2), &source, &record, 1, nullptr));
  }
  // No refused id or name may have reached the fake service as a request.
  EXPECT_EQ(0u, RequestCount());
}

TEST_F(LantryItems, FileOperationsSendServicePaths) {
  service.AddFolder("/ops");
  service.AddFolder("/ops/A B");
  service.AddFile("/ops/A B/old.txt", "x");
  ASSERT_NE(nullptr, Connected());
  _FS_FILE_V2 record;
  record.filename = "new.txt";
  // The new name comes from record.filename, as the resulting id and to_path both show.
  ASSERT_EQ(SUCCESS, object->Rename("/ops/A%20B/old.txt", "ignored", &record, nullptr));
  EXPECT_EQ("/ops/A%20B/new.txt", record.id);
  // The form carries decoded service paths, so "A%20B" is sent as "A B".
  auto form = FakeRequest::ParseForm(ApiRequests("POST", "/1/fileops/move").back().body);
  EXPECT_EQ("/ops/A B/old.txt", form["from_path"]);
  EXPECT_EQ("/ops/A B/new.txt", form["to_path"]);
  EXPECT_EQ("auto", form["root"]);
  EXPECT_EQ("English", form["locale"]);

  // Into the root: the joined path has two slashes, as the service takes it.
  record.filename = "top #1.txt";
  // The name's space and '#' come back encoded in the id as %20 and %23.
  ASSERT_EQ(SUCCESS, object->Move("/ops/A%20B/new.txt", "/", &record, nullptr));
  EXPECT_EQ("/top%20%231.txt", record.id);
  form = FakeRequest::ParseForm(ApiRequests("POST", "/1/fileops/move").back().body);
  EXPECT_EQ("//top #1.txt", form["to_path"]);
  EXPECT_TRUE(service.Find("/top #1.txt", nullptr));

  _FS_FILE_V2 folder;
  folder.filename = "made 100%";
  // The '%' in the name is encoded as %25 in the id, while the form below sends it raw.
  ASSERT_EQ(SUCCESS, object->CreateDirectoryW("/ops/A%20B", &folder, nullptr));
  EXPECT_EQ("/ops/A%20B/made%20100%25", folder.id);
  EXPECT_EQ(FS_ATTR_FOLDER, folder.attr);
  EXPECT_EQ("/ops/A B/made 100%", FakeRequest::ParseForm(ApiRequests("POST", "/1/fileops/create_folder").back().body)["path"]);

  // Failures are 22 whatever the status; a delete takes the folder's contents.
  _FS_FILE_V2 again;
  again.filename = "made 100%";
  // Creating the same folder a second time fails, and a missing item fails the same way.
  EXPECT_EQ(ACCESS_DENIED, object->CreateDirectoryW("/ops/A%20B", &again, nullptr));
  EXPECT_EQ(ACCESS_DENIED, object->GetFileInfo("/ops/none", &again, nullptr));
  // Deleting /ops also removes the folder nested two levels below it, and a later Delete of /ops
  // fails because it is gone.
  EXPECT_EQ(SUCCESS, object->DeleteDirectory("/ops", nullptr));
  EXPECT_FALSE(service.Find("/ops/A B/made 100%", nullptr));
  EXPECT_EQ(ACCESS_DENIED, object->Delete("/ops", nullptr));
}

TEST_F(LantryItems, ReadsRangesAndFailsShortOrRefusedOnes) {
  const std::string bytes = PatternBytes(200000, 7);
  service.AddFile("/read.bin", bytes);
  ASSERT_NE(nullptr, Connected());
  BufferSink one;
  ASSERT_EQ(SUCCESS, object->Read("/read.bin", 0, 1, MakeHandle(1), &one, nullptr));
  // The Range header is inclusive, so offset 0 and length 1 give "bytes=0-0"; identity encoding
  // keeps the byte counts equal to the file's.
  EXPECT_EQ("bytes=0-0", ContentRequests("GET", "/1/files/auto/read.bin").back().Header("Range"));
  EXPECT_EQ("identity", ContentRequests("GET", "/1/files/auto/read.bin").back().Header("Accept-Encoding"));
  EXPECT_EQ(bytes.substr(0, 1), one.Bytes());

  // A server that ignores the range still gives exactly the asked bytes.
  service.SetIgnoreRange(true);
  BufferSink middle(70000);
  EXPECT_EQ(SUCCESS, object->Read("/read.bin", 70000, 100000, MakeHandle(1), &middle, nullptr));
  service.SetIgnoreRange(false);
  EXPECT_TRUE(middle.Bytes() == bytes.substr(70000, 100000));

  // Clearing first lets the count prove that a zero-length read sends nothing at all.
  ClearRequests();
  BufferSink none;
  EXPECT_EQ(SUCCESS, object->Read("/read.bin", 5, 0, MakeHandle(1), &none, nullptr));
  EXPECT_EQ(0u, RequestCount()) << "length 0 asks nothing";

  // The cut reply announces 150000 bytes but ends after 80000, and the short reply holds only
  // 1000; both must fail rather than pass off a partial read.
  FakeReply cut = FakeReply::Text(206, bytes.substr(0, 150000), "application/octet-stream");
  cut.cutAfter = 80000;
  struct Case {
    const char *what;
    FakeReply reply;
    int result;
  } cases[] = {
      {"refused token", FakeReply::Json(401, "{}"), FILE_READ_FAILED},
      {"missing", FakeReply::Json(404, "{}"), FILE_READ_FAILED},
      {"cut reply", cut, FILE_READ_FAILED},
      {"short reply", FakeReply::Text(206, bytes.substr(0, 1000), "application/octet-stream"), FILE_READ_FAILED},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    service.Script("GET", "/1/files/auto/read.bin", {c.reply});
    BufferSink sink;
    EXPECT_EQ(c.result, object->Read("/read.bin", 0, 150000, MakeHandle(1), &sink, nullptr));
  }
  BufferSink cancelled;
  // With this handle the read ends cancelled before the sink is called at all.
  EXPECT_EQ(READ_CANCELED, object->Read("/read.bin", 0, 10, MakeHandle(4), &cancelled, nullptr));
  EXPECT_EQ(0, cancelled.Calls());
}

TEST_F(LantryItems, AccountNamesQuotaAndCredential) {
  // The object is never connected, so it has no credential to give and asks for authorisation
  // instead.
  Lantry *fresh = new Lantry(&manager);
  char buf[256];
  int len = sizeof buf;
  EXPECT_EQ(FS_NEED_AUTHORIZE, fresh->GetCredential(buf, &len));
  fresh->Release();

  ASSERT_NE(nullptr, Connected());
  len = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetDisplayName(buf, &len));
  // The display name is built as the account's display name followed by its email in parentheses.
  EXPECT_EQ("Ann Lantry(ann@lantry.example)", std::string(buf));
  uint64_t total = 0, used = 0;
  EXPECT_EQ(SUCCESS, object->GetQuota(&total, &used));
  EXPECT_EQ(2147483648ULL, total);
  unsigned rootLen = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetRootId(buf, &rootLen));
  EXPECT_EQ("/", std::string(buf));
  // After PID is set, GetCredential stores the credential under that key in the manager.
  EXPECT_EQ(SUCCESS, object->SetOpt("PID", "{other pid}"));
  len = sizeof buf;
  ASSERT_EQ(SUCCESS, object->GetCredential(buf, &len));
  EXPECT_EQ("{other pid}", manager.Value("{other pid}", "pid"));

  // A refused or garbled account answer fails Connect; the earlier session stays.
  for (FakeReply reply : {FakeReply::Json(401, "{}"), FakeReply::Text(200, "not json"),
                          FakeReply::Json(200, R"({"uid":1,"display_name":"x","email":"y"})")}) {
    service.Script("GET", "/1/account/info", {reply});
    EXPECT_NE(SUCCESS, object->Connect(nullptr, TokenSignIn(peers.provider).c_str()));
  }
  len = sizeof buf;
  // The display name is unchanged, which shows the failed Connects left the earlier session in
  // place.
  ASSERT_EQ(SUCCESS, object->GetDisplayName(buf, &len));
  EXPECT_EQ("Ann Lantry(ann@lantry.example)", std::string(buf));
  // Sign-in text that is not JSON is refused as a parse failure before any account request.
  EXPECT_EQ(JSON_PARSE_FAILED, object->Connect(nullptr, "not json"));
}

TEST_F(LantryItems, SignInThroughTheHeadlessBrowserGivesATokenTheServiceTakes) {
  std::string why;
  // The text saved by the headless browser is passed straight to Connect, and a root listing then
  // shows that the service accepts the token.
  const std::string saved = SignInHeadless(peers.provider, peers.site.SiteUrl(), "lantry", &why);
  ASSERT_FALSE(saved.empty()) << why;
  object = new Lantry(&manager);
  ASSERT_EQ(SUCCESS, object->Connect(nullptr, saved.c_str()));
  RecordingFileList list;
  EXPECT_EQ(SUCCESS, object->GetFileList("/", &list, nullptr));
}

}  // namespace
