// Lantry chunked uploads against the fake service: the boundary sizes with
// generated sources (the chunk URLs, the escaped upload id, the commit path),
// and every way an upload fails without a file appearing.
#include "common/aerror.h"
#include "plugins/lantry/lantry_paths.h"
#include "tests/plugins_lantry/lantry_world.h"

namespace {

using LantryUpload = LantryObject;

uint64_t Digest(const std::string &bytes) { return Fnv1a(kFnvStart, bytes.data(), bytes.size()); }

// Each case sets a boundary size: zero bytes and exactly one chunk each take a single PUT with an
// empty query, while one byte more needs a second PUT that carries the escaped upload id and an
// offset; that case also commits into the root folder "/".
TEST_F(LantryUpload, BoundarySizesGoInChunksAndAppearAtTheCommit) {
  service.AddFolder("/up");
  ASSERT_NE(nullptr, Connected());
  struct Case {
    uint64_t size;
    const char *parent;
    const char *name;
    std::vector<std::string> chunkQueries;  // of each PUT, in order
  } cases[] = {
      {0, "/up", "empty.txt", {""}},
      {Lantry::kChunkSize, "/up", "one chunk.bin", {""}},
      {Lantry::kChunkSize + 1, "/", "a b.txt", {"", "upload_id=" + LantryEscape("id&1+x=y") + "&offset=26214397"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.size);
    // Requests are cleared per case so that the PUT and commit lists checked below hold only this
    // case's traffic.
    ClearRequests();
    // The service hands this id to the next upload; its '&', '+' and '=' must be escaped in the
    // chunk query and must come back unchanged through the commit form.
    service.SetNextUploadId("id&1+x=y");
    GeneratedSource source(c.size);
    auto handle = MakeHandle(2);
    _FS_FILE_V2 file;
    file.filename = c.name;
    file.size = static_cast<int64_t>(c.size);
    // The plug-in log is printed only when the upload fails, to show why.
    ASSERT_EQ(SUCCESS, object->Upload(c.parent, handle, &source, &file, 1, nullptr)) << log.Text();
    EXPECT_EQ(c.size, handle->reserved) << "the transferred count ends at the size";
    // The generated source must have been read strictly forward, without seeking back.
    EXPECT_FALSE(source.OutOfOrder());

    const auto puts = ContentRequests("PUT", "/1/chunked_upload");
    ASSERT_EQ(c.chunkQueries.size(), puts.size());
    uint64_t sent = 0;
    for (size_t i = 0; i < puts.size(); ++i) {
      EXPECT_EQ(c.chunkQueries[i], puts[i].query);
      EXPECT_EQ("application/octet-stream", puts[i].Header("Content-Type"));
      // The body sizes of all PUTs must add up to the file size, so no byte was sent twice or
      // dropped between chunks.
      sent += puts[i].bodySize;
    }
    EXPECT_EQ(c.size, sent);
    const auto commits = ContentRequests("POST", "/1/commit_chunked_upload/auto");
    ASSERT_EQ(1u, commits.size());
    // The name is escaped in the commit path (the names hold spaces) but the parent is joined raw.
    EXPECT_EQ("/1/commit_chunked_upload/auto" + std::string(c.parent) + "/" + LantryEscape(c.name),
              commits[0].path);
    // The commit body is form-encoded, so the upload id is checked after decoding, in its raw
    // form.
    const auto form = FakeRequest::ParseForm(commits[0].body);
    EXPECT_EQ("id&1+x=y", form.at("upload_id"));
    EXPECT_EQ("true", form.at("overwrite"));
    EXPECT_EQ("false", form.at("autorename"));

    FakeLantry::Item stored;
    ASSERT_TRUE(service.Find(std::string(c.parent) + "/" + c.name, &stored));
    EXPECT_EQ(c.size, stored.content.size());
    EXPECT_EQ(GeneratedDigest(c.size), Digest(stored.content));
    // Upload writes back into the record the id the plug-in derives from the stored path, and
    // leaves the size as declared.
    EXPECT_EQ(LantryIdFromPath(stored.path), file.id);
    EXPECT_EQ(static_cast<int64_t>(c.size), file.size);
  }
  // The root commit path has two slashes before the name.
  EXPECT_TRUE(service.Find("/a b.txt", nullptr));
}

TEST_F(LantryUpload, LaterChunkAnswersAreNotReadAndAFileIsOverwritten) {
  service.AddFolder("/over");
  service.AddFile("/over/same.bin", "old");
  ASSERT_NE(nullptr, Connected());
  // The first PUT gets the normal answer; the second gets a 200 whose body is not JSON, and the
  // upload must still succeed.
  service.Script("PUT", "/1/chunked_upload", {FakeLantry::Normal(), FakeReply::Text(200, "fine, not JSON")});
  GeneratedSource source(Lantry::kChunkSize + 5);
  _FS_FILE_V2 file;
  file.filename = "same.bin";
  file.size = Lantry::kChunkSize + 5;
  ASSERT_EQ(SUCCESS, object->Upload("/over", MakeHandle(2), &source, &file, 1, nullptr)) << log.Text();
  FakeLantry::Item stored;
  ASSERT_TRUE(service.Find("/over/same.bin", &stored));
  // The scripted answer took the second chunk's 5 bytes in the service's stead.
  EXPECT_EQ(Lantry::kChunkSize, stored.content.size()) << "the old file is replaced";
}

TEST_F(LantryUpload, FailuresLeaveNoFile) {
  service.AddFolder("/fail");
  ASSERT_NE(nullptr, Connected());
  // The defaults mean a source that never fails (-1) and a handle made with state 2; the cancelled
  // case instead makes the handle with state 4 and expects READ_CANCELED.
  struct Case {
    const char *what;
    std::function<void()> arm;
    int result;
    int sourceFailsAt = -1;
    int state = 2;
  } cases[] = {
      {"refused token", [&] { service.Script("PUT", "/1/chunked_upload", {FakeReply::Json(401, "{}")}); },
       FILE_WRITE_FAILED},
      {"server error on the commit",
       [&] { service.Script("POST", "/1/commit_chunked_upload", {FakeReply::Json(503, "{}")}); },
       FILE_WRITE_FAILED},
      {"no upload_id", [&] { service.Script("PUT", "/1/chunked_upload", {FakeReply::Json(200, "{}")}); },
       ACCESS_VIOLATION},
      {"empty upload_id",
       [&] { service.Script("PUT", "/1/chunked_upload", {FakeReply::Json(200, R"({"upload_id":""})")}); },
       FILE_WRITE_FAILED},
      {"chunk answer not JSON",
       [&] { service.Script("PUT", "/1/chunked_upload", {FakeReply::Text(200, "<html>")}); },
       JSON_PARSE_FAILED},
      {"commit answer without path",
       [&] { service.Script("POST", "/1/commit_chunked_upload", {FakeReply::Json(200, R"({"is_dir":false})")}); },
       ACCESS_VIOLATION},
      {"connection dropped mid-chunk",
       [&] { service.Content().DropRequestBody("PUT", "/1/chunked_upload", 100000); }, FILE_WRITE_FAILED},
      {"source fails", [] {}, FILE_WRITE_FAILED, 2},
      {"cancelled", [] {}, READ_CANCELED, -1, 4},
  };
  int n = 0;
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uploads under its own name, so a file left by an earlier case cannot affect the
    // final Find of a later one.
    const std::string name = "f" + std::to_string(n++);
    // The script is armed before the upload so that the matching request gets the scripted reply.
    c.arm();
    // The source holds 2 << 20 = 2,097,152 pattern bytes, which matches the declared size set
    // below.
    BufferSource source(PatternBytes(2 << 20, 5));
    source.FailAtRequest(c.sourceFailsAt);
    _FS_FILE_V2 file;
    file.filename = name;
    file.size = 2 << 20;
    EXPECT_EQ(c.result, object->Upload("/fail", MakeHandle(c.state), &source, &file, 1, nullptr));
    // Scripts that were not used (such as a commit reply after the PUT already failed) are
    // cleared, so they cannot answer the next case's requests.
    service.ClearScripts();
    EXPECT_FALSE(service.Find("/fail/" + name, nullptr));
  }
}

}  // namespace
