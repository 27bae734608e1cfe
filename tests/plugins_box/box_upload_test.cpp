// Box multipart uploads against the fake service: the form (attributes before
// file, with and without an id, 0 bytes and 3 MiB from generated sources), a
// taken name, and every way an upload fails without a file appearing.
#include "common/aerror.h"
#include "tests/plugins_box/box_world.h"

namespace {

using BoxUpload = BoxObject;

// Hashes the stored bytes with FNV-1a from kFnvStart, so stored content can be compared with
// GeneratedDigest for the same size instead of byte by byte.
uint64_t Digest(const std::string &bytes) { return Fnv1a(kFnvStart, bytes.data(), bytes.size()); }

// Each case uploads one file and checks several things: exactly one POST reaches the upload host,
// the multipart attributes part comes before the file part, and the stored item matches the
// generated size and digest.
TEST_F(BoxUpload, OneFormAttributesBeforeFileForNewFilesAndVersions) {
  const std::string folder = service.AddFolder("0", "up");
  const std::string existing = service.AddFile(folder, "again.bin", "old");
  ASSERT_NE(nullptr, Connected());
  // A null parent must appear as "0" in the attributes JSON. A non-empty id turns the upload into
  // a new version of that file, posted to /files/<id>/content instead of /files/content.
  struct Case {
    uint64_t size;
    const char *parent;  // null: the root
    std::string id;
    const char *name;
    std::string url;
  } cases[] = {
      {0, folder.c_str(), "", "empty.txt", "/api/2.0/files/content"},
      {3 * 1024 * 1024, nullptr, "", "three #%? MiB.bin", "/api/2.0/files/content"},
      {3 * 1024 * 1024, folder.c_str(), existing, "again.bin", "/api/2.0/files/" + existing + "/content"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Requests are cleared per case, so the single-POST count below covers only this case's
    // upload.
    ClearRequests();
    GeneratedSource source(c.size);
    // After the upload, the handle's reserved field must equal the bytes sent: 0 for the empty
    // case and 3 * 1024 * 1024 = 3145728 for the others.
    auto handle = MakeHandle(2);
    _FS_FILE_V2 file;
    file.id = c.id;
    file.filename = c.name;
    file.size = static_cast<int64_t>(c.size);
    ASSERT_EQ(SUCCESS, object->Upload(c.parent, handle, &source, &file, 1, nullptr)) << log.Text();
    EXPECT_EQ(c.size, handle->reserved);
    // Only POSTs seen by the upload host under /api/2.0/files/ are counted, so API-host traffic
    // cannot inflate the count.
    const auto posts = RequestsMatching(service.Upload(), "POST", "/api/2.0/files/");
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ(c.url, posts[0].path);
    EXPECT_EQ(peers.provider.ClientId(), posts[0].QueryParams()["cid"]);
    const std::string &body = posts[0].body;  // its start
    // The root case (null parent) is expected to be sent with the parent id "0".
    const std::string parent = c.parent ? c.parent : "0";
    // The offsets of the two part names prove the order: the attributes part must begin before the
    // file part.
    const size_t attributes = body.find("name=\"attributes\"");
    const size_t data = body.find("name=\"file\"");
    ASSERT_NE(std::string::npos, attributes);
    ASSERT_NE(std::string::npos, data);
    EXPECT_LT(attributes, data);
    // The name goes into the JSON verbatim, so "three #%? MiB.bin" must appear unescaped inside
    // the form.
    EXPECT_NE(std::string::npos,
              body.find("{\"name\":\"" + std::string(c.name) + "\",\"parent\":{\"id\":\"" + parent + "\"}}"));
    EXPECT_NE(std::string::npos, body.find("Content-Type: application/octet-stream"));

    FakeBox::Item stored;
    // Upload writes the stored item's id back into file.id, which is how the fake's copy is found.
    ASSERT_TRUE(service.Find(file.id, &stored));
    EXPECT_EQ(c.size, stored.content.size());
    EXPECT_EQ(GeneratedDigest(c.size), Digest(stored.content));
    EXPECT_EQ(c.name, file.filename);
    EXPECT_EQ(static_cast<int64_t>(c.size), file.size);
    EXPECT_EQ(FS_ATTR_FILE, file.attr);
    // The existing file was added once with "old", so a second upload under its id must leave it
    // at version 2 with the same id.
    if (!c.id.empty()) {
      EXPECT_EQ(c.id, file.id);
      EXPECT_EQ(2, stored.versions);
    }
  }
}

// Each case arms one failure and uploads 2 MiB under a fresh name. It expects the given result and
// no file of that name afterwards; for the taken name, the old file must be unchanged.
TEST_F(BoxUpload, FailuresLeaveNoFile) {
  const std::string folder = service.AddFolder("0", "fail");
  service.AddFile(folder, "taken", "old");
  ASSERT_NE(nullptr, Connected());
  // The defaults are: sourceFailsAt -1, so the source never fails; handle state 2; and a null
  // name, so a generated name is used.
  struct Case {
    const char *what;
    std::function<void()> arm;
    int result;
    int sourceFailsAt = -1;
    int state = 2;
    const char *name = nullptr;
  } cases[] = {
      {"a new file whose name is taken", [] {}, FILE_WRITE_FAILED, -1, 2, "taken"},
      {"refused token", [&] { service.Script("POST", "/api/", {FakeReply::Json(401, "{}")}); }, FILE_WRITE_FAILED},
      {"answer without entries", [&] { service.Script("POST", "/api/", {FakeReply::Json(201, "{}")}); },
       ACCESS_VIOLATION},
      {"empty entries",
       [&] { service.Script("POST", "/api/", {FakeReply::Json(201, R"({"total_count":0,"entries":[]})")}); },
       ACCESS_VIOLATION},
      {"answer not JSON", [&] { service.Script("POST", "/api/", {FakeReply::Text(201, "<html>")}); },
       JSON_PARSE_FAILED},
      {"connection dropped mid-body", [&] { service.Upload().DropRequestBody("POST", "/api/", 100000); },
       FILE_WRITE_FAILED},
      {"source fails", [] {}, FILE_WRITE_FAILED, 2},
      {"cancelled", [] {}, READ_CANCELED, -1, 4},
  };
  // n counts only generated names, so the unnamed cases get f0 through f6 in order. The taken-name
  // case has its own name and uses no number.
  int n = 0;
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.name ? c.name : "f" + std::to_string(n++);
    // Arm scripts a reply or a body drop on the fake before the upload; the empty lambdas leave
    // the fake as it is.
    c.arm();
    // 2 << 20 is 2097152 bytes, so the drop after 100000 body bytes falls well inside the upload.
    BufferSource source(PatternBytes(2 << 20, 5));
    source.FailAtRequest(c.sourceFailsAt);
    _FS_FILE_V2 file;
    file.filename = name;
    file.size = 2 << 20;
    EXPECT_EQ(c.result, object->Upload(folder.c_str(), MakeHandle(c.state), &source, &file, 1, nullptr));
    // Scripts are cleared after each case, so a script the upload never used cannot answer the
    // next case's request.
    service.ClearScripts();
    FakeBox::Item stored;
    if (c.name) {
      EXPECT_TRUE(service.Child(folder, name, &stored) && stored.content == "old") << "the taken name keeps its file";
    } else {
      // Passing nullptr asks only whether a child of that name exists.
      EXPECT_FALSE(service.Child(folder, name, nullptr));
    }
  }
}

// An upload whose answer was cut after the service stored the file: sent
// again, the name is taken by that very file (same bytes), which is taken as
// the stored copy; a file of that name with other bytes is never touched.
TEST_F(BoxUpload, SentAgainAfterACutAnswerItFindsItsOwnStoredFile) {
  const std::string folder = service.AddFolder("0", "again");
  const std::string bytes = PatternBytes(300000, 9);
  ASSERT_NE(nullptr, Connected());
  // The helper returns the result code together with the record Upload filled in; extra lets a
  // caller collect the error text.
  const auto upload = [&](const std::string &name, const std::string &content, char **extra) {
    BufferSource source(content);
    _FS_FILE_V2 file;
    file.filename = name;
    file.size = static_cast<int64_t>(content.size());
    const int rc = object->Upload(folder.c_str(), MakeHandle(2), &source, &file, 1, extra);
    return std::make_pair(rc, file);
  };

  // The service stores the file, but the answer to the client is cut, so the first upload fails
  // even though the file exists.
  service.Script("POST", "/api/2.0/files/content", {ReplyScripts::PassThroughCut(10)});
  EXPECT_EQ(FILE_WRITE_FAILED, upload("cut.bin", bytes, nullptr).first) << "its answer never came";
  FakeBox::Item stored;
  ASSERT_TRUE(service.Child(folder, "cut.bin", &stored)) << "stored all the same";
  // The same name with the same bytes must succeed and return the stored file's id, size,
  // attributes and a modification time. The file must still be at version 1 and be the folder's
  // only child.
  const auto again = upload("cut.bin", bytes, nullptr);
  ASSERT_EQ(SUCCESS, again.first) << log.Text();
  EXPECT_EQ(stored.id, again.second.id);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), again.second.size);
  EXPECT_EQ(FS_ATTR_FILE, again.second.attr);
  EXPECT_FALSE(again.second.modtime.empty());
  ASSERT_TRUE(service.Find(stored.id, &stored));
  EXPECT_EQ(1, stored.versions) << "nothing written over";
  EXPECT_EQ(1u, service.Children(folder).size());

  // Another file of that name: other bytes of the same size, or fewer bytes.
  const std::string other = PatternBytes(300000, 10);
  // This file has the same size as ours but different bytes, so a size match alone must not be
  // taken as our own stored copy.
  service.AddFile(folder, "theirs.bin", other);
  // Two tries at the other file's name: equal size with other bytes, then only 1000 bytes. Each
  // must fail with a 409 Conflict text and leave the other file at version 1 with its own content.
  for (const std::string &mine : {bytes, bytes.substr(0, 1000)}) {
    SCOPED_TRACE(mine.size());
    char *extra = nullptr;
    EXPECT_EQ(FILE_WRITE_FAILED, upload("theirs.bin", mine, &extra).first);
    ASSERT_NE(nullptr, extra);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // "409 Conflict".
    EXPECT_EQ(0, std::string(extra).rfind("409 Conflict", 0)) << extra;
    // The error text is returned to the object's FreeMem once it has been read.
    object->FreeMem(extra);
    FakeBox::Item theirs;
    ASSERT_TRUE(service.Child(folder, "theirs.bin", &theirs));
    EXPECT_TRUE(theirs.content == other) << "their file stays theirs";
    EXPECT_EQ(1, theirs.versions);
  }
}

// A refused upload or read says why, as the engine's report shows it: the
// status, its reason phrase and the service's own message, nothing secret.
FakeReply TooMany() {
  // A 429 reply whose reason phrase is replaced, so the expected text shows the reply's own phrase
  // rather than a standard one.
  FakeReply reply = FakeReply::Json(429, "{}");
  reply.reason = "Slow Down";
  return reply;
}

// Each scripted reply refuses a 1000-byte upload, and extra must match the expected text exactly.
// A 401 is worded as a refused sign-in, a JSON message follows the status after a colon, and the
// HTML 503 gives only the status with its standard phrase.
TEST_F(BoxUpload, FailuresSayWhy) {
  const std::string folder = service.AddFolder("0", "why");
  const std::string here = service.AddFile(folder, "here", "bytes");
  ASSERT_NE(nullptr, Connected());
  struct Case {
    FakeReply reply;
    const char *text;
  } cases[] = {
      {FakeReply::Json(401, R"({"type":"error","status":401,"message":"Token expired"})"),
       "the service refused the sign-in (401 Unauthorized: Token expired)"},
      {FakeReply::Json(403, R"({"message":"Storage limit reached"})"),
       "403 Forbidden: Storage limit reached"},
      {TooMany(), "429 Slow Down"},  // the reply's own reason phrase
      {FakeReply::Text(503, "<html>down</html>"), "503 Service Unavailable"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // One reply is scripted for POSTs under /api/, which covers the upload request.
    service.Script("POST", "/api/", {c.reply});
    BufferSource source(PatternBytes(1000, 5));
    _FS_FILE_V2 file;
    // Names w0 to w3 keep the four uploads apart.
    file.filename = "w" + std::to_string(n++);
    file.size = 1000;
    char *extra = nullptr;
    EXPECT_NE(SUCCESS, object->Upload(folder.c_str(), MakeHandle(2), &source, &file, 1, &extra));
    service.ClearScripts();
    ASSERT_NE(nullptr, extra);
    EXPECT_STREQ(c.text, extra);
    object->FreeMem(extra);
  }
  // A read the service refuses, and a read that works leaves no text.
  service.Script("GET", "/2.0/files/" + here, {FakeReply::Json(404, R"({"message":"Item not found"})")});
  BufferSink sink;
  char *extra = nullptr;
  // This reads the five bytes of "here" while a 404 with a JSON message is scripted for its GET.
  EXPECT_NE(SUCCESS, object->Read(here.c_str(), 0, 5, MakeHandle(1), &sink, &extra));
  service.ClearScripts();
  ASSERT_NE(nullptr, extra);
  EXPECT_STREQ("404 Not Found: Item not found", extra);
  object->FreeMem(extra);
  // extra is reset first, so the null check after the next read shows that a read that works sets
  // no text.
  extra = nullptr;
  // With the script cleared, this read reaches the fake's stored bytes.
  EXPECT_EQ(SUCCESS, object->Read(here.c_str(), 0, 5, MakeHandle(1), &sink, &extra));
  EXPECT_EQ(nullptr, extra);
  // A folder the service will not make.
  service.Script("POST", "/2.0/folders", {FakeReply::Json(403, R"({"message":"Access denied"})")});
  _FS_FILE_V2 made;
  made.filename = "no";
  // A folder made under "why" meets the scripted 403 on POST /2.0/folders.
  EXPECT_NE(SUCCESS, object->CreateDirectoryW(folder.c_str(), &made, &extra));
  service.ClearScripts();
  ASSERT_NE(nullptr, extra);
  EXPECT_STREQ("403 Forbidden: Access denied", extra);
  object->FreeMem(extra);
}

}  // namespace
