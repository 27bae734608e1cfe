// Uploads: the single PUT below 100 MiB and sessions of 10 MiB chunks from
// it on (the real sizes, with generated sources the fake does not keep), a
// chunk answered 5xx resent from the kept copy, and the ways an upload fails.
#include "common/aerror.h"
#include "tests/plugins_skerrow/skerrow_object.h"

namespace {

using SkerrowUploads = SkerrowObject;

// A source that fails after handing out `good` bytes.
class FailingSource final : public ICacheIO {
 public:
  explicit FailingSource(uint64_t good) : good_(good) {}
  int Read(_CACHE_READ *request) override {
    // Past good_ every read fails with 8, so an upload that needs more than good_ bytes cannot
    // finish.
    if (request->offset >= good_) return 8;
    // Example: good_ 70000, offset 65536 and capacity 65536 give n = 4464, the last good bytes.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(request->capacity, good_ - request->offset));
    memset(request->buffer, 'f', n);
    request->count = n;
    return 0;
  }
  // Writing is not part of an upload source's work; it always returns 6.
  int Write(_CACHE_READ *) override { return 6; }

 private:
  uint64_t good_;
};

// Fills record as a file of size bytes named name and uploads it with one call. The failure text
// comes back through reason, empty when there is none, after it is freed with the object's
// FreeMem. A handle in upload state is made when none is given.
int UploadGenerated(SkerrowBiz *object, const char *parent, const std::string &name, uint64_t size,
                    GeneratedSource *source, _FS_FILE_V2 *record, std::shared_ptr<_FS_HANDLE> handle = nullptr,
                    std::string *reason = nullptr) {
  record->attr = FS_ATTR_FILE;
  record->size = static_cast<int64_t>(size);
  record->filename = name;
  if (!handle) handle = MakeHandle(FS_STATE_UPLOAD);
  char *extra = nullptr;
  const int rc = object->Upload(parent, handle, source, record, 1, &extra);
  if (reason) *reason = extra ? extra : "";
  if (extra) object->FreeMem(extra);
  return rc;
}

// Chunks are 10485760 bytes here. 104857600 splits into ten, the last being 94371840-104857599.
// One byte more adds an eleventh chunk of one byte, 104857600-104857600. One byte less stays a
// single PUT with no session POST.
TEST_F(SkerrowUploads, TheThreeBoundarySizesTakeOnePutTenChunksAndEleven) {
  ASSERT_NE(nullptr, Connected());
  // Without kept bytes, the checks rest on the stored item's size and digest.
  drive.SetKeepBytes(false);
  struct Row {
    uint64_t size;
    size_t puts;  // chunk PUTs; 0 = the single PUT
    std::string firstRange, lastRange;
  };
  const Row rows[] = {
      {104857599, 0, "", ""},
      {104857600, 10, "bytes 0-10485759/104857600", "bytes 94371840-104857599/104857600"},
      {104857601, 11, "bytes 0-10485759/104857601", "bytes 104857600-104857600/104857601"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.size);
    ClearRequests();
    // ChunkRanges accumulates across rows, so each row's ranges are counted from this point.
    const size_t rangesBefore = drive.ChunkRanges().size();
    GeneratedSource source(row.size);
    _FS_FILE_V2 record;
    const auto handle = MakeHandle(FS_STATE_UPLOAD);
    const std::string name = "big-" + std::to_string(row.size) + ".bin";
    ASSERT_EQ(SUCCESS, UploadGenerated(object, nullptr, name, row.size, &source, &record, handle)) << log.Text();
    EXPECT_FALSE(source.OutOfOrder());
    EXPECT_EQ(row.size, source.Delivered()) << "every byte asked once";
    // The handle's reserved field ends at the full size after each upload.
    EXPECT_EQ(row.size, handle->reserved);
    FakeSkerrow::Item item;
    ASSERT_TRUE(drive.Find(record.id, &item));
    EXPECT_EQ(row.size, item.size);
    EXPECT_EQ(GeneratedDigest(row.size), item.digest) << "the bytes arrived unchanged";
    EXPECT_EQ(name, record.filename);
    EXPECT_EQ(static_cast<int64_t>(row.size), record.size);
    if (row.puts == 0) {
      EXPECT_EQ(1u, Requests("PUT", "").size());
      EXPECT_TRUE(Requests("POST", "").empty()) << "no session";
      continue;
    }
    const auto ranges = drive.ChunkRanges();
    ASSERT_EQ(rangesBefore + row.puts, ranges.size());
    EXPECT_EQ(row.firstRange, ranges[rangesBefore]);
    EXPECT_EQ(row.lastRange, ranges.back());
    EXPECT_EQ(1u, Requests("POST", "").size()) << "one session";
    EXPECT_NE(std::string::npos, Requests("POST", "")[0].path.find(":/" + name + ":/upload.createSession"));
  }
}

// With sessions from 1000 bytes and chunks of 300, 1001 bytes go as 0-299, 300-599, 600-899 and
// 900-1000. The 503 on the third chunk makes five PUTs and records one wait of 1 s.
TEST_F(SkerrowUploads, AChunkAnswered5xxIsResentFromTheKeptCopyAtMostThreeTimes) {
  ASSERT_NE(nullptr, Connected());
  object->SetUploadSizes({1000, 300});  // sessions from 1000 bytes, chunks of 300
  // The third chunk is answered 503 once: the same range again, the source asked once.
  drive.Script("PUT", "/upload/", {FakeSkerrow::Normal(), FakeSkerrow::Normal(), FakeReply::Json(503, "{}")});
  GeneratedSource source(1001);
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, UploadGenerated(object, nullptr, "resent.bin", 1001, &source, &record)) << log.Text();
  EXPECT_EQ(1001u, source.Delivered());
  EXPECT_FALSE(source.OutOfOrder());
  const auto puts = Requests("PUT", "/upload/");
  ASSERT_EQ(5u, puts.size());
  EXPECT_EQ("bytes 600-899/1001", puts[2].Header("Content-Range"));
  EXPECT_EQ("bytes 600-899/1001", puts[3].Header("Content-Range"));
  // Equal bodies show the resend came from the kept copy, while Delivered stays at 1001.
  EXPECT_TRUE(puts[2].body == puts[3].body);
  EXPECT_EQ("bytes 900-1000/1001", puts[4].Header("Content-Range"));
  EXPECT_EQ(std::vector<int>{1}, Sleeps());
  FakeSkerrow::Item item;
  ASSERT_TRUE(drive.Find(record.id, &item));
  EXPECT_EQ(GeneratedDigest(1001), item.digest);
  EXPECT_TRUE(log.Contains("Resume or retry uploads that fail due to connection interruptions or any 5xx errors: resent.bin"));
  // The session link's query is its credential: neither our lines nor the
  // request trace show it.
  EXPECT_TRUE(log.Contains("[HEADER   <<] PUT /upload/")) << "the trace ran";
  for (const auto &line : log.Lines())
    EXPECT_EQ(std::string::npos, line.text.find("session-secret")) << "session URLs without query: " << line.text;

  // A chunk that keeps failing: three resends 1, 2 and 4 s apart, then 1.
  ClearRequests();
  // Ten 502s outlast every attempt. The first chunk is sent once and resent three times, giving
  // four PUTs, and then the upload fails with no stored file.
  drive.Script("PUT", "/upload/", std::vector<FakeReply>(10, FakeReply::Json(502, "{}")));
  GeneratedSource failing(1001);
  EXPECT_EQ(FAILED, UploadGenerated(object, nullptr, "never.bin", 1001, &failing, &record));
  EXPECT_EQ(4u, Requests("PUT", "/upload/").size());
  EXPECT_EQ((std::vector<int>{1, 2, 4}), Sleeps());
  EXPECT_FALSE(drive.Child("root", "never.bin", nullptr));
  drive.ClearScripts();
}

// Sessions from 100 bytes with 60-byte chunks make 120 bytes into two chunks, 0-59 and 60-119. A
// row's scripted replies can therefore reach the first chunk, the second chunk or the session
// POST.
TEST_F(SkerrowUploads, SessionsThatNeverCompleteOrAnswerBadlyFail) {
  ASSERT_NE(nullptr, Connected());
  object->SetUploadSizes({100, 60});
  struct Row {
    const char *what;
    std::string method, prefix;
    std::vector<FakeReply> replies;
    int expected;
    const char *reason;  // how the failure text begins; also the log line's words
  };
  // A 202 that still expects 60- onward, given to the last chunk, leaves the session unfinished.
  const FakeReply accepted = FakeReply::Json(202, "{\"nextExpectedRanges\":[\"60-\"]}");
  const char *const unreadable = "the service's answer cannot be read";
  const Row rows[] = {
      {"202 to the last chunk", "PUT", "/upload/", {FakeSkerrow::Normal(), accepted}, FAILED,
       "every part sent, but the service never confirmed the stored file"},
      {"session answer without uploadUrl", "POST", "/biz/",
       {FakeReply::Json(200, "{\"expirationDateTime\":\"2099-01-01T00:00:00Z\"}")}, ACCESS_VIOLATION, unreadable},
      {"session answer not JSON", "POST", "/biz/", {FakeReply::Text(200, "<html>")}, JSON_PARSE_FAILED, unreadable},
      {"session refused", "POST", "/biz/", {FakeReply::Json(507, R"({"error":{"message":"full"}})")}, FAILED,
       "507 Insufficient Storage: full"},
      {"202 without nextExpectedRanges", "PUT", "/upload/", {FakeReply::Json(202, "{}")}, ACCESS_VIOLATION,
       unreadable},
      {"final answer without id", "PUT", "/upload/",
       {FakeSkerrow::Normal(), FakeReply::Json(201, "{\"name\":\"x\",\"size\":120}")}, ACCESS_VIOLATION,
       unreadable},
      {"chunk 401 is not re-authorised", "PUT", "/upload/", {FakeReply::Json(401, "{}")}, FAILED,
       "the service refused the sign-in (401 Unauthorized)"},
      {"chunk 429", "PUT", "/upload/", {FakeReply::Json(429, "{}")}, FAILED, "429 Too Many Requests"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Scripts are cleared on each row, so replies left over from an earlier row cannot answer this
    // one.
    drive.ClearScripts();
    drive.Script(row.method, row.prefix, row.replies);
    GeneratedSource source(120);
    _FS_FILE_V2 record;
    const std::string name = std::string("session-") + row.what;
    std::string reason;
    log.Clear();
    EXPECT_EQ(row.expected, UploadGenerated(object, nullptr, name, 120, &source, &record, nullptr, &reason))
        << log.Text();
    EXPECT_TRUE(record.id.empty()) << "no record of a file not stored";
    // find returning 0 checks that the failure text starts with the row's words.
    EXPECT_EQ(0u, reason.find(row.reason)) << reason;
    EXPECT_GE(log.Count("[PROTOCOL  ] SkerrowBiz::UploadLargeItem "), 1u) << "a line says what failed";
  }

  drive.ClearScripts();
  // A refused session request is re-authorised once.
  drive.Script("POST", "/biz/", {FakeReply::Json(401, "{}")});
  GeneratedSource source(120);
  _FS_FILE_V2 record;
  EXPECT_EQ(SUCCESS, UploadGenerated(object, nullptr, "after-refusal.bin", 120, &source, &record));
}

// The service names where the chunks of a session go. On another port of
// its own host they carry the service's token; on another host nothing of
// the sign-in, and the session (whose address carries its own permission)
// still takes them. A refusal there says who refused.
TEST_F(SkerrowUploads, SessionsOnAnotherPortGetTheTokenAndOnAnotherHostGoWithout) {
  // Each edition runs against both hosts. A row sends 1001 bytes in 300-byte chunks, so four chunk
  // PUTs reach the chosen server.
  for (bool personal : {false, true}) {
    SCOPED_TRACE(personal ? "personal" : "business");
    ASSERT_NE(nullptr, Connected(personal));
    object->SetUploadSizes({1000, 300});  // sessions from 1000 bytes, chunks of 300
    const struct Row {
      FakeSkerrow::Host host;
      bool signedIn;
    } rows[] = {{FakeSkerrow::Host::UploadPort, true}, {FakeSkerrow::Host::OtherHost, false}};
    for (const Row &row : rows) {
      SCOPED_TRACE(row.signedIn ? "another port" : "another host");
      FakeHttpServer &server = row.signedIn ? drive.UploadPort() : drive.OtherHost();
      drive.SetUploadHost(row.host);
      ClearRequests();
      GeneratedSource source(1001);
      _FS_FILE_V2 record;
      const std::string name = std::string(row.signedIn ? "port" : "host") + (personal ? "-p.bin" : "-b.bin");
      ASSERT_EQ(SUCCESS, UploadGenerated(object, nullptr, name, 1001, &source, &record)) << log.Text();
      FakeSkerrow::Item item;
      ASSERT_TRUE(drive.Find(record.id, &item));
      EXPECT_EQ(GeneratedDigest(1001), item.digest);
      const auto chunks = server.Requests();
      ASSERT_EQ(4u, chunks.size());
      for (const auto &chunk : chunks) {
        EXPECT_EQ("PUT", chunk.method);
        // Authorization is present only on the API's own host at another port.
        EXPECT_EQ(row.signedIn, chunk.HasHeader("Authorization"));
      }
      EXPECT_TRUE(Requests("PUT", "/upload/").empty()) << "no chunk on the API's port";
    }

    // After the rows the upload host is still OtherHost, so this 401 comes from a host that got no
    // token. The reason names that host's URL, and no new token is asked for.
    drive.Script("PUT", "/upload/", {FakeReply::Json(401, R"({"error":{"code":"unauthenticated","message":"session gone"}})")});
    GeneratedSource source(1001);
    _FS_FILE_V2 record;
    std::string reason;
    const int tokens = peers.tokens.Calls();
    EXPECT_EQ(FAILED, UploadGenerated(object, nullptr, "refused.bin", 1001, &source, &record, nullptr, &reason));
    EXPECT_EQ(drive.OtherHost().Url() + " refused a request sent without the sign-in (401 Unauthorized: session gone)",
              reason);
    EXPECT_EQ(tokens, peers.tokens.Calls()) << "no fresh token for a request that carried none";
    drive.ClearScripts();
    drive.SetUploadHost(FakeSkerrow::Host::Api);
  }
}

// For single PUTs, the name goes percent-escaped into the path: space %20, # %23, % %25, ? %3F,
// and each non-ASCII byte on its own. record.data carries the drive's ETag, and the same name
// again replaces the item under the same id.
TEST_F(SkerrowUploads, SinglePutsNameTheFileEscapedAndFailCleanly) {
  for (bool personal : {false, true}) {
    SCOPED_TRACE(personal ? "personal" : "business");
    ASSERT_NE(nullptr, Connected(personal));
    _FS_FILE_V2 record;
    const std::string name = std::string("a b#c%d?e\xc3\xbc-") + (personal ? "p" : "b");
    ASSERT_EQ(SUCCESS, UploadText(nullptr, name, "hello", &record)) << log.Text();
    const auto put = Requests("PUT", "").back();
    EXPECT_NE(std::string::npos, put.path.find(":/a%20b%23c%25d%3Fe%C3%BC-"));
    EXPECT_EQ(name, record.filename);
    EXPECT_EQ(5, record.size);
    ASSERT_TRUE(record.data);
    EXPECT_EQ(drive.ETag(record.id), static_cast<const char *>(record.data.get()));
    // The same name again replaces the file.
    _FS_FILE_V2 again;
    ASSERT_EQ(SUCCESS, UploadText(nullptr, name, "", &again));
    EXPECT_EQ(record.id, again.id);
    EXPECT_EQ(0, again.size);

    // A failing source is 1, a cancelled transfer 11, a dropped connection 1;
    // none leaves a record.
    FailingSource failing(70000);
    _FS_FILE_V2 broken;
    // The record claims 200000 bytes, but the source fails after 70000, so the upload cannot
    // complete.
    broken.size = 200000;
    broken.filename = "failing-source";
    EXPECT_EQ(FAILED, object->Upload(nullptr, MakeHandle(FS_STATE_UPLOAD), &failing, &broken, 1, nullptr));
    // The same failing source under a handle in cancel state gives READ_CANCELED instead of
    // FAILED.
    EXPECT_EQ(READ_CANCELED,
              object->Upload(nullptr, MakeHandle(FS_STATE_CANCEL), &failing, &broken, 1, nullptr));
    // The API server is set to cut PUT bodies short, so the 50000-byte upload that follows loses
    // its connection.
    drive.Http().DropRequestBody("PUT", "/", 1000);
    broken.filename = "dropped";
    EXPECT_EQ(FAILED, UploadText(nullptr, "dropped", PatternBytes(50000, 1), &broken));
    EXPECT_TRUE(broken.id.empty());
    EXPECT_FALSE(drive.Child("root", "failing-source", nullptr));
    EXPECT_FALSE(drive.Child("root", "dropped", nullptr));
    // A 201 whose answer has no id gives ACCESS_VIOLATION, and a 500 gives FAILED.
    drive.Script("PUT", "/", {FakeReply::Json(201, "{\"name\":\"x\"}")});
    EXPECT_EQ(ACCESS_VIOLATION, UploadText(nullptr, "bad-answer", "x", &broken));
    drive.Script("PUT", "/", {FakeReply::Json(500, "{}")});
    EXPECT_EQ(FAILED, UploadText(nullptr, "refused", "x", &broken));
    // A refused PUT cannot be sent again from the pipe: new tokens, and the
    // host starts the file again.
    const auto before = object->State();
    drive.Script("PUT", "/", {FakeReply::Json(401, "{}")});
    EXPECT_EQ(RETRY_UPLOAD, UploadText(nullptr, "expired", "x", &broken));
    // RETRY_UPLOAD comes with the object's state generation raised by one, and the next try of the
    // same name succeeds.
    EXPECT_EQ(before->generation + 1, object->State()->generation);
    EXPECT_EQ(SUCCESS, UploadText(nullptr, "expired", "x", &broken));
  }
}

// With sessions from 1000 bytes and chunks of 400, 1200 bytes would go as three chunks. A chunk
// whose body is dropped fails the whole upload and leaves no item of that name.
TEST_F(SkerrowUploads, ADroppedChunkFailsTheUpload) {
  ASSERT_NE(nullptr, Connected());
  object->SetUploadSizes({1000, 400});
  drive.Http().DropRequestBody("PUT", "/upload/", 100);
  GeneratedSource source(1200);
  _FS_FILE_V2 record;
  EXPECT_EQ(FAILED, UploadGenerated(object, nullptr, "dropped-chunk.bin", 1200, &source, &record));
  EXPECT_FALSE(drive.Child("root", "dropped-chunk.bin", nullptr));
}

}  // namespace
