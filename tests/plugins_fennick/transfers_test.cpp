// Transfers: the start request's MIME type from the extension table, the
// data request without the client id, start replies without a session,
// uploads that fail or are cancelled, ranged reads (also without the
// record's data, or against a server that ignores Range or drops the
// reply), and file times.
#include "common/aerror.h"
#include "common/json_object.h"
#include "tests/kit/fakehttp/fake_exchange.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/plugins_fennick/fennick_object.h"

namespace {

using FennickTransfers = FennickObject;

TEST_F(FennickTransfers, TheStartRequestAnnouncesTypeByExtension) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "types");
  const struct Row {
    const char *name;
    const char *type;  // "" = no mimeType member
  } rows[] = {
      {"Report.DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.b.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"show.ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
      {"one.sldx", "application/vnd.openxmlformats-officedocument.presentationml.slide"},
      {"Notes.One", "application/onenote"},
      {"report.txt", ""},
      {"docx.txt", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ClearRequests();
    _FS_FILE_V2 record;
    ASSERT_EQ(SUCCESS, UploadText(folder, row.name, "content", &record)) << log.Text();
    const auto starts = Requests("POST", "/upload/drive/v2/files");
    ASSERT_EQ(1u, starts.size());
    JsonObject body(starts[0].body.c_str());
    EXPECT_EQ(row.name, body.Get("/title").AsString());
    EXPECT_EQ(folder, body.Get("/parents").Node()[0]["id"].asString());
    EXPECT_EQ(*row.type != 0, body.Has("/mimeType"));
    if (*row.type) EXPECT_EQ(row.type, body.Get("/mimeType").AsString());
    EXPECT_EQ("7", starts[0].Header("X-Upload-Content-Length"));
    EXPECT_EQ("resumable", starts[0].QueryParams().at("uploadType"));
  }
}

TEST_F(FennickTransfers, TheDataRequestCarriesFieldsAndTheBearerButNoClientId) {
  ASSERT_NE(nullptr, Connected());
  _FS_FILE_V2 record;
  const std::string payload(200000, 'q');
  ASSERT_EQ(SUCCESS, UploadText(drive.RootId(), "data.bin", payload, &record));
  const auto start = Requests("POST", "/upload/drive/v2/files");
  const auto data = Requests("PUT", "/upload/drive/v2/sessions/");
  ASSERT_EQ(1u, start.size());
  ASSERT_EQ(1u, data.size());
  EXPECT_EQ("fake-client", start[0].QueryParams().at("cid"));
  EXPECT_EQ(0u, data[0].QueryParams().count("cid"));
  EXPECT_FALSE(data[0].QueryParams().at("fields").empty());
  EXPECT_FALSE(data[0].Header("Authorization").empty());
  EXPECT_EQ(payload.size(), data[0].body.size());
  FakeFennick::Item stored;
  ASSERT_TRUE(drive.Find(record.id, &stored));
  EXPECT_TRUE(stored.content == payload);
  EXPECT_EQ(200000, record.size);
  EXPECT_FALSE(log.Contains("upload_id=")) << "session URLs are logged without their query";

  // New content for that file goes by its id, as a PUT start.
  ClearRequests();
  _FS_FILE_V2 again = record;
  ASSERT_EQ(SUCCESS, UploadText(drive.RootId(), "data.bin", "short now", &again));
  EXPECT_EQ(record.id, again.id);
  ASSERT_EQ(1u, Requests("PUT", "/upload/drive/v2/files/" + record.id).size());
  ASSERT_TRUE(drive.Find(record.id, &stored));
  EXPECT_EQ("short now", stored.content);
}

TEST_F(FennickTransfers, AStartReplyWithoutASessionFailsAndALowerCaseOneServes) {
  ASSERT_NE(nullptr, Connected());
  drive.SetLocation(FakeFennick::Location::Missing);
  _FS_FILE_V2 record;
  EXPECT_EQ(FILE_WRITE_FAILED, UploadText(drive.RootId(), "nowhere.txt", "x", &record));
  EXPECT_TRUE(Requests("PUT", "/upload/").empty());
  EXPECT_FALSE(drive.Child(drive.RootId(), "nowhere.txt", nullptr));
  drive.SetLocation(FakeFennick::Location::LowerCase);
  EXPECT_EQ(SUCCESS, UploadText(drive.RootId(), "lower.txt", "x", &record));
  EXPECT_TRUE(drive.Child(drive.RootId(), "lower.txt", nullptr));
}

// The service names where a file's bytes go and come from. On another port
// of its API's host that is its own: the bearer goes (and the client id with
// a download, never with the data request); on another host they go without
// anything of the sign-in and still work, and a refusal there says who
// refused.
TEST_F(FennickTransfers, AddressesTheServiceNamesOffItsApiGoWithoutTheSignInElsewhere) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "hosts");
  const struct Row {
    const char *name;
    FakeFennick::Host host;
    bool signedIn;
  } rows[] = {
      {"content-port.txt", FakeFennick::Host::Content, true},
      {"other-host.txt", FakeFennick::Host::OtherHost, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FakeHttpServer &server = row.host == FakeFennick::Host::Content ? drive.Content() : drive.OtherHost();
    drive.SetHost(FakeFennick::Named::Session, row.host);
    drive.SetHost(FakeFennick::Named::Download, row.host);
    ClearRequests();
    _FS_FILE_V2 record;
    ASSERT_EQ(SUCCESS, UploadText(folder, row.name, "bytes of " + std::string(row.name), &record)) << log.Text();
    std::string bytes;
    ASSERT_EQ(SUCCESS, ReadRecord(record, 0, record.size, &bytes)) << log.Text();
    EXPECT_EQ("bytes of " + std::string(row.name), bytes);
    const auto sent = server.Requests();
    ASSERT_EQ(2u, sent.size()) << "the data request and the download";
    EXPECT_EQ("PUT", sent[0].method);
    EXPECT_EQ("GET", sent[1].method);
    for (const auto &r : sent) {
      EXPECT_EQ(row.signedIn, peers.provider.IsCurrentBearer(r.Header("Authorization"))) << r.method;
      EXPECT_EQ(row.signedIn && r.method == "GET", r.QueryParams().count("cid") == 1) << r.method;
      if (!row.signedIn) {
        EXPECT_FALSE(r.HasHeader("Authorization")) << r.method;
      }
    }
  }

  // Refused there: no fresh token (none was sent), no repeat, and the
  // reason names who refused.
  drive.SetHost(FakeFennick::Named::Session, FakeFennick::Host::Api);
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, UploadText(folder, "refused.txt", "0123456", &record));
  const FakeReply refused = FakeReply::Json(403, "{\"error\":{\"code\":403,\"message\":\"link expired\"}}");
  drive.Script("GET", "/drive/v2/files/" + record.id, {refused});
  ClearRequests();
  const int tokens = peers.tokens.Calls();
  BufferSink sink(0);
  auto handle = MakeHandle(FS_STATE_DOWNLOAD);
  handle->data = record.data.get();
  char *extra = nullptr;
  EXPECT_EQ(FILE_READ_FAILED, object->Read(record.id.c_str(), 0, 7, handle, &sink, &extra));
  ASSERT_NE(nullptr, extra);
  EXPECT_EQ(drive.OtherHost().Url() + " refused a request sent without the sign-in (403 Forbidden: link expired)",
            std::string(extra));
  object->FreeMem(extra);
  EXPECT_EQ(1u, drive.OtherHost().RequestCount());
  EXPECT_EQ(tokens, peers.tokens.Calls());
  EXPECT_TRUE(Sleeps().empty());

  // An address that is no web address is not used at all.
  drive.ClearScripts();
  JsonObject item(("{\"id\":\"" + record.id + "\",\"title\":\"refused.txt\",\"mimeType\":\"text/plain\","
                   "\"createdDate\":\"2020-01-01T00:00:00.000Z\",\"modifiedDate\":\"2020-01-01T00:00:00.000Z\","
                   "\"fileSize\":\"7\",\"downloadUrl\":\"file:///etc/passwd\"}")
                      .c_str());
  drive.Script("GET", "/drive/v2/files/" + record.id, {FakeReply::Json(200, item.ToString())});
  _FS_FILE_V2 local;
  ASSERT_EQ(SUCCESS, object->GetFileInfo(record.id.c_str(), &local, nullptr));
  handle->data = local.data.get();
  extra = nullptr;
  EXPECT_EQ(FILE_READ_FAILED, object->Read(record.id.c_str(), 0, 7, handle, &sink, &extra));
  ASSERT_NE(nullptr, extra);
  EXPECT_EQ("the service named a download address that is no web address", std::string(extra));
  object->FreeMem(extra);
}

// A data request whose file the service stored but whose reply was cut (with
// or without a length) fails; the next upload of that name into that folder
// goes into the item the cut attempt stored, never into a second one. It
// leaves alone an item of that name that was there before, and one that
// someone else made since the attempt started (in the same second, or
// later), of the same size: only the attempt's own item holds its bytes.
TEST_F(FennickTransfers, AFileStoredUnderACutReplyIsFinishedNotDoubled) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "cut-replies");
  enum class Other { None, SameSecond, Later };
  const struct Row {
    const char *name;
    FakeFennick::ReplyCut how;
    int cuts;  // attempts in a row whose reply is cut
    Other other;  // an item of that name made by someone else after the first cut
  } rows[] = {
      {"with-length.txt", FakeFennick::ReplyCut::WithLength, 1, Other::None},
      {"without-length.txt", FakeFennick::ReplyCut::WithoutLength, 1, Other::None},
      {"cut-twice.txt", FakeFennick::ReplyCut::WithoutLength, 2, Other::None},
      {"same-second.txt", FakeFennick::ReplyCut::WithLength, 1, Other::SameSecond},
      {"made-later.txt", FakeFennick::ReplyCut::WithoutLength, 2, Other::Later},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string older = drive.AddFile(folder, row.name, "an item of that name from before");
    std::string other;
    drive.StoreAndCutReply(row.name, row.how, row.cuts);
    for (int i = 0; i < row.cuts; ++i) {
      _FS_FILE_V2 record;
      EXPECT_NE(SUCCESS, UploadText(folder, row.name, "attempt " + std::to_string(i), &record));
      EXPECT_TRUE(record.id.empty());
      if (i > 0 || row.other == Other::None) continue;
      FakeFennick::Item item;
      item.title = row.name;
      item.mimeType = "application/octet-stream";
      item.parents = {folder};
      item.content = "another 0";  // the attempt's size, not its bytes
      for (const auto &made : drive.Children(folder))
        if (made.title == row.name && made.id != older && row.other == Other::SameSecond) item.created = made.created;
      other = drive.AddItem(item);
    }
    _FS_FILE_V2 record;
    ASSERT_EQ(SUCCESS, UploadText(folder, row.name, "the whole file", &record)) << log.Text();
    std::vector<FakeFennick::Item> named;
    for (const auto &item : drive.Children(folder))
      if (item.title == row.name) named.push_back(item);
    ASSERT_EQ(other.empty() ? 2u : 3u, named.size()) << "the items from before and from someone else, and one stored now";
    FakeFennick::Item kept, stored;
    ASSERT_TRUE(drive.Find(older, &kept));
    EXPECT_EQ("an item of that name from before", kept.content);
    if (!other.empty()) {
      ASSERT_TRUE(drive.Find(other, &kept));
      EXPECT_EQ("another 0", kept.content) << "someone else's item is never written";
    }
    ASSERT_TRUE(drive.Find(record.id, &stored));
    EXPECT_NE(older, record.id);
    EXPECT_NE(other, record.id);
    EXPECT_EQ("the whole file", stored.content);

    // Stored whole, the next upload of that name is a new file again.
    _FS_FILE_V2 another;
    ASSERT_EQ(SUCCESS, UploadText(folder, row.name, "a new file", &another));
    EXPECT_NE(record.id, another.id);
  }
}

TEST_F(FennickTransfers, FailedCancelledAndDroppedUploadsStoreNothing) {
  ASSERT_NE(nullptr, Connected());
  const std::string folder = drive.AddFolder(drive.RootId(), "failing");
  const std::string payload(2 << 20, 'z');
  {
    BufferSource source(payload);
    source.FailAtRequest(1);
    _FS_FILE_V2 record;
    record.filename = "source-fails.bin";
    record.size = static_cast<int64_t>(payload.size());
    EXPECT_EQ(FILE_WRITE_FAILED,
              object->Upload(folder.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, nullptr));
  }
  {
    BufferSource source(payload);
    _FS_FILE_V2 record;
    record.filename = "cancelled.bin";
    record.size = static_cast<int64_t>(payload.size());
    EXPECT_EQ(READ_CANCELED,
              object->Upload(folder.c_str(), MakeHandle(FS_STATE_CANCEL), &source, &record, 1, nullptr));
    EXPECT_EQ(0, source.Calls());
  }
  {
    drive.Http().DropRequestBody("PUT", FakeFennick::SessionPrefix("dropped.bin"), 1000);
    char *extra = nullptr;
    _FS_FILE_V2 record;
    EXPECT_EQ(FILE_WRITE_FAILED, UploadText(folder, "dropped.bin", payload, &record, &extra));
    ASSERT_NE(nullptr, extra) << "libcurl's error text";
    object->FreeMem(extra);
  }
  {
    drive.Script("PUT", "/upload/drive/v2/sessions/", {FakeReply::Json(200, "{\"id\":\"half\"}")});
    _FS_FILE_V2 record;
    EXPECT_EQ(ACCESS_VIOLATION, UploadText(folder, "half-reply.bin", "abc", &record)) << "a reply without members";
    drive.Script("PUT", "/upload/drive/v2/sessions/", {FakeReply::Json(200, "not json")});
    EXPECT_EQ(JSON_PARSE_FAILED, UploadText(folder, "bad-reply.bin", "abc", &record));
  }
  for (const auto &item : drive.Children(folder))
    EXPECT_TRUE(item.title == "half-reply.bin" || item.title == "bad-reply.bin") << item.title;
}

TEST_F(FennickTransfers, RangedReadsGiveExactlyTheBytesAsked) {
  ASSERT_NE(nullptr, Connected());
  const std::string content = "0123456789abcdefghij";
  const std::string id = drive.AddFile(drive.RootId(), "range.txt", content);
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, object->GetFileInfo(id.c_str(), &record, nullptr));
  const struct Row {
    uint64_t offset, length;
    const char *range;
  } rows[] = {{0, 10, "bytes=0-9"}, {5, 1, "bytes=5-5"}, {10, 10, "bytes=10-19"}};
  for (bool ignoreRange : {false, true}) {
    drive.SetIgnoreRange(ignoreRange);
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(row.range) + (ignoreRange ? " (Range ignored)" : ""));
      ClearRequests();
      std::string bytes;
      ASSERT_EQ(SUCCESS, ReadRecord(record, row.offset, row.length, &bytes)) << log.Text();
      EXPECT_EQ(content.substr(row.offset, row.length), bytes);
      const auto gets = Requests("GET", "/drive/v2/files/" + id);
      ASSERT_EQ(1u, gets.size());
      EXPECT_EQ(row.range, gets[0].Header("Range"));
      EXPECT_EQ("identity", gets[0].Header("Accept-Encoding"));
    }
  }
  drive.SetIgnoreRange(false);

  // Without the record's data the item is looked up first.
  ClearRequests();
  _FS_FILE_V2 bare;
  bare.id = id;
  std::string bytes;
  ASSERT_EQ(SUCCESS, ReadRecord(bare, 2, 3, &bytes));
  EXPECT_EQ("234", bytes);
  EXPECT_EQ(2u, Requests("GET", "/drive/v2/files/" + id).size());

  // A reply cut short, a reply longer than asked, and length 0.
  FakeReply cut = FakeReply::Text(206, content.substr(0, 10), "application/octet-stream");
  cut.cutAfter = 4;
  drive.Script("GET", "/drive/v2/files/" + id, {cut});
  EXPECT_EQ(FILE_READ_FAILED, ReadRecord(record, 0, 10, &bytes));
  drive.Script("GET", "/drive/v2/files/" + id, {FakeReply::Text(206, "0123", "application/octet-stream")});
  EXPECT_EQ(FILE_READ_FAILED, ReadRecord(record, 0, 10, &bytes)) << "a short body";
  ClearRequests();
  int calls = -1;
  EXPECT_EQ(SUCCESS, ReadRecord(record, 0, 0, &bytes, &calls));
  EXPECT_EQ(0, calls);
  EXPECT_EQ(0u, drive.Http().RequestCount());
}

// A whole-file read (the host's pipe: no Range) answered 206 takes the body
// only when it is the whole file; a part of a file longer than asked tells
// the length it gives, and a part of the file asked fails, naming it, as
// does the whole file's range over an empty body. A whole-file read asked
// at 0 bytes (a file listed empty) asks all the same.
TEST_F(FennickTransfers, AWholeFileReadAnswered206TakesOnlyTheWholeFile) {
  ASSERT_NE(nullptr, Connected());
  const std::string content = PatternBytes(301000, 2);
  const std::string id = drive.AddFile(drive.RootId(), "grown.bin", content);
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, object->GetFileInfo(id.c_str(), &record, nullptr));
  const auto part = [&](uint64_t first, uint64_t last, const std::string &total) {
    return FakeReply::Text(206, content.substr(first, last - first + 1), "application/octet-stream")
        .Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
  };
  struct Row {
    const char *name;
    FakeReply reply;
    uint64_t asked;
    int rc;
    std::vector<uint64_t> told;
    std::string why;
  } rows[] = {
      {"the whole file", part(0, 300999, "301000"), 301000, SUCCESS, {}, ""},
      {"a prefix of a file 1000 bytes longer", part(0, 299999, "301000"), 300000, FILE_READ_FAILED, {301000},
       "the server gives the file as 301000 bytes, not the 300000 asked for"},
      {"the prefix asked for at the length told", part(0, 299999, "301000"), 301000, FILE_READ_FAILED, {},
       "the server sent bytes 0-299999 of 301000, not the whole file"},
      {"a slice shifted by 100", part(100, 300099, "*"), 300000, FILE_READ_FAILED, {},
       "the server sent bytes 100-300099 of an untold length, not the whole file"},
      {"the whole file's range with no body",
       FakeReply::Text(206, "", "application/octet-stream").Header("Content-Range", "bytes 0-300999/301000"), 301000,
       FILE_READ_FAILED, {}, "the server's answer names bytes 0-300999 of 301000 but its body holds 0 bytes"},
      {"the whole file, asked at 0 bytes as listed empty", FakeReply::Text(200, content, "application/octet-stream"),
       0, FILE_READ_FAILED, {301000}, "the server gives the file as 301000 bytes, not the 0 asked for"},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    drive.Script("GET", "/drive/v2/files/" + id, {row.reply});
    ClearRequests();
    WholeFileSink sink;
    auto handle = MakeHandle(FS_STATE_DOWNLOAD);
    handle->data = record.data.get();
    char *extra = nullptr;
    EXPECT_EQ(row.rc, object->Read(id.c_str(), 0, row.asked, handle, &sink, &extra)) << log.Text();
    EXPECT_EQ(row.why, extra ? extra : "");
    object->FreeMem(extra);
    EXPECT_EQ(row.told, sink.Told());
    EXPECT_TRUE(sink.Bytes() == (row.rc == SUCCESS ? content : std::string()))
        << sink.Bytes().size() << " bytes reached the host";
    const auto gets = Requests("GET", "/drive/v2/files/" + id);
    ASSERT_EQ(1u, gets.size()) << "one answer, not tried again";
    EXPECT_FALSE(gets[0].HasHeader("Range"));
  }
}

TEST_F(FennickTransfers, FileTimesSendOnlyWhatIsGivenAndFarDatesSurvive) {
  ASSERT_NE(nullptr, Connected());
  const std::string id = drive.AddFile(drive.RootId(), "times.txt", "t");
  _FS_FILE_V2 record;
  ASSERT_EQ(SUCCESS, object->SetFileTime(id.c_str(), "", "2001-01-01T00:00:00.000Z",
                                         "2040-06-30T12:34:56.000Z", &record, nullptr));
  auto patches = Requests("PATCH", "/drive/v2/files/" + id);
  ASSERT_EQ(1u, patches.size());
  JsonObject body(patches[0].body.c_str());
  EXPECT_EQ((std::vector<std::string>{"modifiedDate"}), body.GetMemberNames());
  EXPECT_EQ("true", patches[0].QueryParams().at("setModifiedDate"));
  _FS_FILE_V2 info;
  ASSERT_EQ(SUCCESS, object->GetFileInfo(id.c_str(), &info, nullptr));
  EXPECT_EQ("2040-06-30T12:34:56.000Z", info.modtime);
  EXPECT_EQ(info.modtime, record.modtime);

  ClearRequests();
  ASSERT_EQ(SUCCESS, object->SetFileTime(id.c_str(), "2039-02-02T02:02:02.000Z", "", "", &record, nullptr));
  body = JsonObject(Requests("PATCH", "/drive/v2/files/" + id)[0].body.c_str());
  EXPECT_EQ((std::vector<std::string>{"createdDate"}), body.GetMemberNames());
  EXPECT_EQ("2039-02-02T02:02:02.000Z", record.crtime);
}

}  // namespace
