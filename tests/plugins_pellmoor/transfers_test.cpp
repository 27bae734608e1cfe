// Reads through the storage redirect and its cache, and uploads: name
// clashes, overwrites by id, forms, broken connections.
#include <ctime>

#include "common/aerror.h"
#include "tests/plugins_pellmoor/pellmoor_object.h"

namespace {

using PellmoorTransfers = PellmoorObject;

// Byte i is 'a' plus (7i + i/251) mod 26, so a wrong offset shows up as wrong bytes: i=0 gives
// 'a', i=1 gives 'h', and i=251 gives (1757+1) mod 26 = 16, 'q'.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// The drive is shared by every test in the program. The destructor restores a one-hour valid
// expiry, no extra hops, honoured Range headers and no scripts, even when an assertion ends the
// test early.
class ExpiryGuard {
 public:
  explicit ExpiryGuard(FakePellmoor &d) : drive(d) {}
  ~ExpiryGuard() {
    drive.SetExpiry(FakePellmoor::Expiry::Valid, 3600);
    drive.SetRedirectHops(0);
    drive.SetIgnoreRange(false);
    drive.ClearScripts();
  }
  FakePellmoor &drive;
};

// The first read goes to the content URL with the bearer token, which redirects to a signed
// storage URL. The object keeps that target for later reads of the same id, but only while more
// than five seconds of its validity remain.
TEST_F(PellmoorTransfers, RedirectIsKeptUntilFiveSecondsBeforeItExpires) {
  ASSERT_NE(nullptr, Connected());
  ExpiryGuard guard(drive);
  const std::string content = Bytes(1000);
  const std::string id = drive.AddFile(drive.RootId(), "cached.bin", content);
  std::string bytes;

  // First read: the content URL with the bearer, then the storage URL without.
  ASSERT_EQ(SUCCESS, ReadText(id, 100, 100, &bytes));
  EXPECT_EQ(content.substr(100, 100), bytes);
  const auto first = ApiRequests("GET", "/cdproxy/nodes/" + id + "/content");
  ASSERT_EQ(1u, first.size());
  EXPECT_TRUE(first[0].HasHeader("Authorization"));
  auto storage = StorageRequests("/blob/");
  ASSERT_EQ(1u, storage.size());
  EXPECT_FALSE(storage[0].HasHeader("Authorization")) << "the storage host never sees the bearer";
  // Offset 100 and length 100 become the inclusive range 100-199.
  EXPECT_EQ("bytes=100-199", storage[0].Header("Range"));
  EXPECT_EQ("identity", storage[0].Header("Accept-Encoding"));
  EXPECT_EQ("identity", first[0].Header("Accept-Encoding"));
  EXPECT_EQ("media", storage[0].QueryParams()["alt"]);
  // Protocol log lines must not contain the storage URL's signature.
  for (const auto &line : log.Lines())
    if (line.text.find("[PROTOCOL  ]") != std::string::npos)
      EXPECT_EQ(std::string::npos, line.text.find("Signature=")) << line.text;

  // Within its validity: one request, straight to the storage host.
  ClearRequests();
  ASSERT_EQ(SUCCESS, ReadText(id, 0, 1000, &bytes));
  EXPECT_EQ(content, bytes);
  // "*" with the prefix "/" matches every request to the service hosts, so zero means the kept
  // target was used without the content URL.
  EXPECT_EQ(0u, ApiRequests("*", "/").size());
  storage = StorageRequests("/blob/");
  ASSERT_EQ(1u, storage.size());
  EXPECT_FALSE(storage[0].HasHeader("Authorization"));

  // A target valid for 4 more seconds is not used: back to the content URL.
  drive.SetExpiry(FakePellmoor::Expiry::Valid, 4);
  // Dropping the kept target sends this read back through the content URL, which now gives a
  // target valid for only 4 seconds.
  object->Redirects().Drop(id);
  ASSERT_EQ(SUCCESS, ReadText(id, 0, 10, &bytes));
  ClearRequests();
  // Four seconds is inside the five-second margin, so this second read asks the content URL again
  // instead of reusing the target.
  ASSERT_EQ(SUCCESS, ReadText(id, 0, 10, &bytes));
  EXPECT_EQ(1u, ApiRequests("GET", "/cdproxy/").size());
  EXPECT_EQ(1u, StorageRequests("/blob/").size());
}

TEST_F(PellmoorTransfers, RedirectsWithoutAUsableExpiryAreFollowedButNotKept) {
  ASSERT_NE(nullptr, Connected());
  ExpiryGuard guard(drive);
  const std::string id = drive.AddFile(drive.RootId(), "uncached.bin", "abcdef");
  for (auto expiry : {FakePellmoor::Expiry::Missing, FakePellmoor::Expiry::Garbled}) {
    drive.SetExpiry(expiry);
    object->Redirects().Drop(id);
    log.Clear();
    std::string bytes;
    EXPECT_EQ(SUCCESS, ReadText(id, 0, 6, &bytes));
    EXPECT_EQ("abcdef", bytes);
    // With a missing or garbled expiry the redirect is still followed, but nothing is kept. Only
    // the garbled value logs a parse failure.
    EXPECT_EQ(0u, object->Redirects().Size());
    EXPECT_EQ(expiry == FakePellmoor::Expiry::Garbled, log.Contains("Failed to get Expires value"));
  }
}

// A kept target answered with 401 or 403 is dropped. The read asks the content URL once more and
// retries on the fresh target: one content request and two storage requests for each status.
TEST_F(PellmoorTransfers, AKeptTargetTheStorageRefusesIsAskedForAgainOnce) {
  ASSERT_NE(nullptr, Connected());
  ExpiryGuard guard(drive);
  const std::string id = drive.AddFile(drive.RootId(), "refused.bin", "0123456789");
  std::string bytes;
  // This first read fills the cache with a target that the loop below then sees refused.
  ASSERT_EQ(SUCCESS, ReadText(id, 0, 10, &bytes));
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    drive.Script("GET", "/blob/", {FakeReply::Json(status, "{}")});
    ClearRequests();
    ASSERT_EQ(SUCCESS, ReadText(id, 2, 3, &bytes));
    EXPECT_EQ("234", bytes);
    EXPECT_EQ(1u, ApiRequests("GET", "/cdproxy/").size()) << "the content URL once more";
    EXPECT_EQ(2u, StorageRequests("/blob/").size());
  }
  // Refused again after the fresh target: the read fails, no loop.
  drive.Script("GET", "/blob/", std::vector<FakeReply>(3, FakeReply::Json(403, "{}")));
  EXPECT_EQ(FILE_READ_FAILED, ReadText(id, 0, 10, &bytes));
  // ReadText copies the sink even on failure, so an empty string means no refused body reached it.
  EXPECT_EQ("", bytes);
}

// Each row reads 150000 bytes from offset 1000 of a 200000-byte file under one fault. Only a read
// whose sink holds exactly those bytes may report SUCCESS.
TEST_F(PellmoorTransfers, ReadsThatMustNotReportSuccess) {
  ASSERT_NE(nullptr, Connected());
  ExpiryGuard guard(drive);
  const std::string content = Bytes(200000);
  const std::string id = drive.AddFile(drive.RootId(), "faults.bin", content);
  // A 206 reply of 150000 bytes whose connection ends after 70000 of them, so part of the body
  // arrives and must not count as the file.
  FakeReply cut = FakeReply::Text(206, content.substr(0, 150000), "application/octet-stream");
  cut.cutAfter = 70000;
  // Four extra storage hops make five redirects in all and are still followed; five hops make six
  // and end the read.
  const struct Row {
    const char *name;
    int hops;
    bool ignoreRange;
    std::vector<FakeReply> storageScript;
    int result;
    bool whole;  // the sink holds exactly the asked bytes
  } rows[] = {
      {"four storage hops: five redirects", 4, false, {}, SUCCESS, true},
      {"five storage hops: six redirects", 5, false, {}, FILE_READ_FAILED, false},
      {"Range ignored", 0, true, {}, SUCCESS, true},
      {"64 KiB error body", 0, false, {FakeReply::Text(500, std::string(65536, 'E'))}, FILE_READ_FAILED, false},
      {"connection cut mid-reply", 0, false, {cut}, FILE_READ_FAILED, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    drive.SetRedirectHops(row.hops);
    drive.SetIgnoreRange(row.ignoreRange);
    drive.ClearScripts();
    if (!row.storageScript.empty()) drive.Script("GET", "/blob/", row.storageScript);
    object->Redirects().Drop(id);
    BufferSink sink(1000);
    const int rc = object->Read(id.c_str(), 1000, 150000, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr);
    EXPECT_EQ(row.result, rc);
    // When Range is ignored the storage host sends the whole file, yet the sink must hold only
    // bytes 1000 to 150999.
    if (row.whole) EXPECT_TRUE(sink.Bytes() == content.substr(1000, 150000));
    else EXPECT_LT(sink.Bytes().size(), 150000u) << "no error page or partial body counts as the file";
    // The error body is all 'E', so finding "EEEE" would mean an error page was written into the
    // file.
    EXPECT_EQ(std::string::npos, sink.Bytes().find("EEEE"));
  }
  // Length 0: nothing asked of anyone.
  ClearRequests();
  BufferSink sink;
  // A length of 0 at offset 5 succeeds without a request to any host.
  EXPECT_EQ(SUCCESS, object->Read(id.c_str(), 5, 0, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr));
  EXPECT_EQ(0u, ApiRequests("*", "/").size() + StorageRequests().size());
}

// A POST of a new file over an existing name returns RETRY_UPLOAD with the existing node id in
// record.data. The restart with that record overwrites the node with one PUT to its content and
// clears data.
TEST_F(PellmoorTransfers, NameClashAsksForARestartThatOverwritesInOnePut) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "clash");
  const std::string existing = drive.AddFile(folder, "same.txt", "old contents");

  _FS_FILE_V2 record;
  EXPECT_EQ(RETRY_UPLOAD, UploadText(folder, "same.txt", "new contents", &record));
  ASSERT_TRUE(record.data);
  EXPECT_EQ(existing, static_cast<const char *>(record.data.get()));

  ClearRequests();
  EXPECT_EQ(SUCCESS, UploadText(folder, "same.txt", "new contents", &record));
  const auto puts = ApiRequests("PUT", "/cdproxy/nodes/" + existing + "/content");
  EXPECT_EQ(1u, puts.size());
  EXPECT_EQ(1u, ApiRequests("*", "/").size()) << "one PUT and nothing else";
  EXPECT_EQ(existing, record.id);
  EXPECT_FALSE(record.data) << "the overwrite id is used once";
  FakePellmoor::Node node;
  ASSERT_TRUE(drive.Find(existing, &node));
  EXPECT_EQ("new contents", node.content);

  // Flag bit 0 clear: the POST, then one PUT at once, when the POST took
  // nothing from the source; a pipe already read from cannot be sent again.
  ClearRequests();
  const std::string empty = drive.AddFile(folder, "empty.txt", "was not empty");
  _FS_FILE_V2 direct;
  // With flag 0 and empty content the POST read nothing from the source, so the clash is settled
  // by a PUT within the same call.
  EXPECT_EQ(SUCCESS, UploadText(folder, "empty.txt", "", &direct, 0));
  EXPECT_EQ(1u, ApiRequests("POST", "/cdproxy/nodes").size());
  EXPECT_EQ(1u, ApiRequests("PUT", "/cdproxy/nodes/" + empty + "/content").size());
  ASSERT_TRUE(drive.Find(empty, &node));
  EXPECT_EQ("", node.content);
  _FS_FILE_V2 taken;
  // With flag 0 the POST has already read "third" from the source, which cannot be sent again. The
  // call returns RETRY_UPLOAD and the node keeps its old contents.
  EXPECT_EQ(RETRY_UPLOAD, UploadText(folder, "same.txt", "third", &taken, 0));
  ASSERT_TRUE(drive.Find(existing, &node));
  EXPECT_EQ("new contents", node.content);
}

// After a name clash, uploads of that name go straight to a PUT on the clashing node until one PUT
// succeeds. A 404 from that node makes the object forget it.
TEST_F(PellmoorTransfers, AClashMetBeforeGoesStraightToTheOverwriteUntilOneSucceeds) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "clash-cut");
  const std::string existing = drive.AddFile(folder, "same.txt", "old contents");
  _FS_FILE_V2 record;
  ASSERT_EQ(RETRY_UPLOAD, UploadText(folder, "same.txt", "new contents", &record));
  // The overwrite is stored but its answer is cut: the attempt fails.
  drive.Script("PUT", "/cdproxy/nodes/" + existing, {FakePellmoor::NormalCut()});
  EXPECT_EQ(FILE_WRITE_FAILED, UploadText(folder, "same.txt", "new contents", &record));
  drive.ClearScripts();

  // The engine's next attempt brings a record without the clash's id: the
  // node is overwritten at once, the file is not first sent in a POST.
  ClearRequests();
  _FS_FILE_V2 again;
  ASSERT_EQ(SUCCESS, UploadText(folder, "same.txt", "newer contents", &again)) << log.Text();
  EXPECT_EQ(0u, ApiRequests("POST", "/cdproxy/").size());
  EXPECT_EQ(1u, ApiRequests("PUT", "/cdproxy/nodes/" + existing + "/content").size());
  EXPECT_EQ(existing, again.id);
  FakePellmoor::Node node;
  ASSERT_TRUE(drive.Find(existing, &node));
  EXPECT_EQ("newer contents", node.content);
  // A single child means the overwrite did not add a second node with the same name.
  EXPECT_EQ(1u, drive.Children(folder).size());

  // Once one succeeded a new file of that name posts again.
  ClearRequests();
  _FS_FILE_V2 later;
  // After a successful overwrite the remembered clash is gone, so this upload posts, meets the
  // clash again and asks for a restart.
  EXPECT_EQ(RETRY_UPLOAD, UploadText(folder, "same.txt", "later", &later));
  EXPECT_EQ(1u, ApiRequests("POST", "/cdproxy/nodes").size());

  // A clashing node the service no longer has (404): the file starts again,
  // and the next attempt asks for a new file rather than for that node.
  drive.Script("PUT", "/cdproxy/nodes/" + existing, {FakeReply::Json(404, R"({"message":"no such file"})")});
  _FS_FILE_V2 gone;
  // The 404 on the remembered node returns RETRY_UPLOAD and the node is forgotten.
  EXPECT_EQ(RETRY_UPLOAD, UploadText(folder, "same.txt", "after removal", &gone));
  drive.ClearScripts();
  ClearRequests();
  _FS_FILE_V2 fresh;
  // The result is not checked; only which requests this attempt makes matters.
  UploadText(folder, "same.txt", "after removal", &fresh);
  EXPECT_EQ(1u, ApiRequests("POST", "/cdproxy/nodes").size());
  EXPECT_EQ(0u, ApiRequests("PUT", "/cdproxy/").size());
}

// A new file is sent as one multipart POST with suppress=deduplication, the metadata part before
// the content part. A record that comes back with an id makes the next upload a PUT to that id.
TEST_F(PellmoorTransfers, AListedRecordIsOverwrittenByItsIdAndANewFileSendsItsForm) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "forms");
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, UploadText(folder, "form.txt", "first", &record));
  const auto posts = ApiRequests("POST", "/cdproxy/nodes");
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("deduplication", posts[0].QueryParams()["suppress"]);
  const std::string &body = posts[0].body;
  const size_t metadata = body.find("name=\"metadata\"");
  const size_t content = body.find("name=\"content\"; filename=\"form.txt\"");
  ASSERT_NE(std::string::npos, metadata);
  ASSERT_NE(std::string::npos, content);
  EXPECT_LT(metadata, content) << "metadata first, then content";
  EXPECT_NE(std::string::npos, body.find("Content-Type: application/octet-stream"));

  // The engine hands the listed record back: its id is overwritten in place.
  ClearRequests();
  // The copy keeps the first upload's id, as a record listed by the engine would.
  _FS_FILE_V2 listed = record;
  ASSERT_EQ(SUCCESS, UploadText(folder, "form.txt", "second, longer", &listed));
  EXPECT_EQ(1u, ApiRequests("PUT", "/cdproxy/nodes/" + record.id + "/content").size());
  EXPECT_EQ(0u, ApiRequests("POST", "/").size());
  EXPECT_EQ(record.id, listed.id);
  // The size follows the new content: "second, longer" is 14 bytes.
  EXPECT_EQ(14, listed.size);
}

// A request body dropped by the server, a source that fails, and 201 replies that are not JSON or
// name no node all fail. None of them leaves a file or a record id behind.
TEST_F(PellmoorTransfers, BrokenUploadsFailWithTheirOwnCode) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "broken");
  // 2 << 20 is 2 MiB, well past the 100000 bytes after which the server drops the POST body.
  const std::string bytes = Bytes(2 << 20);
  {
    SCOPED_TRACE("connection dropped mid-body");
    drive.Content().DropRequestBody("POST", "/cdproxy/nodes", 100000);
    _FS_FILE_V2 record;
    EXPECT_EQ(FILE_WRITE_FAILED, UploadText(folder, "dropped.bin", bytes, &record));
    EXPECT_FALSE(drive.Child(folder, "dropped.bin", nullptr));
  }
  {
    SCOPED_TRACE("source fails");
    BufferSource source(bytes);
    // A source set to fail while it is read must make the upload fail with FILE_WRITE_FAILED and
    // leave no file.
    source.FailAtRequest(1);
    _FS_FILE_V2 record;
    record.size = static_cast<int64_t>(bytes.size());
    record.filename = "failing.bin";
    EXPECT_EQ(FILE_WRITE_FAILED, object->Upload(folder.c_str(), MakeHandle(FS_STATE_UPLOAD), &source,
                                                &record, 1, nullptr));
    EXPECT_FALSE(drive.Child(folder, "failing.bin", nullptr));
  }
  // Both replies carry status 201: the first is not JSON, the second is JSON with only a name.
  for (const char *reply : {"not json at all", "{\"name\":\"x\"}"}) {
    SCOPED_TRACE(reply);
    drive.Script("POST", "/cdproxy/nodes", {FakeReply::Json(201, reply)});
    _FS_FILE_V2 record;
    const int rc = UploadText(folder, "odd-reply.bin", "abc", &record);
    EXPECT_NE(SUCCESS, rc);
    EXPECT_TRUE(record.id.empty()) << "no record from a reply that names no node";
  }
}

}  // namespace
