// The download callback and the outcome of a download, through real
// requests to the fake server: chunking, offsets, ranges answered whole,
// error bodies, bodies longer or shorter than asked, cancellation, and the
// reason in words each failure leaves.
#include <gtest/gtest.h>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "plugins/frame/content_range.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/transfer_callbacks.h"
#include "tests/frame/transfer_doubles.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/memory_logger.h"

namespace {

using Chunks = std::vector<std::pair<uint64_t, uint32_t>>;

class Download : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  // One GET of `path` read as (offset, length) of a file.
  int Run(const std::string &path, uint64_t offset, uint64_t length, ChunkSink &sink,
          ProgressLog *progress = nullptr) {
    CloudCURL request;
    request.SetURL(server.Url(path).c_str());
    DownloadWriteContext ctx(offset, length, MakeHandle(FS_STATE_DOWNLOAD, progress), &sink,
                             request.GetHandle());
    CURLResponse response = request.Perform(DownloadWriteCallback, &ctx);
    return FinishDownload("Test::Read", ctx, response, request);
  }

  // The same as the host's pipe reads a whole file, the reply kept as a
  // plug-in keeps one it stopped on purpose (its code and status in *kept).
  int RunWhole(const std::string &path, uint64_t offset, uint64_t length, WholeFileSink &sink,
               std::pair<CURLcode, int32_t> *kept = nullptr) {
    CloudCURL request;
    request.SetURL(server.Url(path).c_str());
    DownloadWriteContext ctx(offset, length, MakeHandle(FS_STATE_DOWNLOAD), &sink, request.GetHandle());
    CURLResponse response = request.Perform(DownloadWriteCallback, &ctx);
    KeepStoppedReply(ctx, &response);
    if (kept) *kept = {response.code, response.status};
    return FinishDownload("Test::Read", ctx, response, request);
  }

  FakeHttpServer server;
  MemoryLogger log;
};

TEST_F(Download, ChunksOffsetsAndOutcomes) {
  const std::string file = PatternBytes(300000, 1);
  FakeReply cut = FakeReply::Text(206, file.substr(0, 200000));
  cut.cutAfter = 100000;
  FakeReply gone = FakeReply::Text(410, "gone");
  gone.reason = "Gone Away";
  FakeReply moved = FakeReply::Text(302, "");  // no Location: nothing to follow
  const FakeReply viaProxy = FakeReply::Text(404, "").Header("Via", "HTTP/1.1 edge-cache (squid/4.13)");
  struct Row {
    const char *name;
    FakeReply reply;
    uint64_t offset, length;
    Chunks chunks;
    std::string bytes;  // what the sink must hold
    int result;
    std::string why;  // the failure text left for the operation's caller ("" for any)
  } rows[] = {
      {"100000 bytes", FakeReply::Text(206, file.substr(0, 100000)), 0, 100000,
       {{0, 65536}, {65536, 34464}}, file.substr(0, 100000), SUCCESS, ""},
      {"at an offset", FakeReply::Text(206, file.substr(1000, 100000)), 1000, 100000,
       {{1000, 65536}, {66536, 34464}}, file.substr(1000, 100000), SUCCESS, ""},
      {"two whole chunks", FakeReply::Text(206, file.substr(0, 131072)), 0, 131072,
       {{0, 65536}, {65536, 65536}}, file.substr(0, 131072), SUCCESS, ""},
      {"200 to a range counts from 0", FakeReply::Text(200, file), 70000, 20000,
       {{70000, 20000}}, file.substr(70000, 20000), SUCCESS, ""},
      {"200 from offset 0", FakeReply::Text(200, file.substr(0, 5000)), 0, 5000, {{0, 5000}},
       file.substr(0, 5000), SUCCESS, ""},
      {"longer than asked", FakeReply::Text(206, file.substr(0, 80000)), 0, 50000, {{0, 50000}},
       file.substr(0, 50000), SUCCESS, ""},
      {"shorter than asked", FakeReply::Text(206, file.substr(0, 70000)), 0, 100000,
       {{0, 65536}, {65536, 4464}}, file.substr(0, 70000), FILE_READ_FAILED,
       "the download ended after 70000 of 100000 bytes"},
      {"error body", FakeReply::Text(404, file.substr(0, 100000)), 0, 100000, {}, "", FAILED,
       "404 Not Found"},
      {"small error body", FakeReply::Json(503, "{\"error\":\"busy\"}"), 0, 10, {}, "", FAILED,
       "503 Service Unavailable: busy"},
      {"connection cut", cut, 0, 200000, {{0, 65536}}, file.substr(0, 65536), FAILED, ""},
      {"a redirect not followed", moved, 0, 10, {}, "", FAILED, "302 Found"},
      {"the server's own phrase", gone, 0, 10, {}, "", FAILED, "410 Gone Away"},
      // A proxy's Via header holds "HTTP/" too: the phrase is the status line's.
      {"behind a proxy", viaProxy, 0, 10, {}, "", FAILED, "404 Not Found"},
      {"redirected to a reply behind a proxy", FakeReply::Redirect(302, "/behind-proxy"), 0, 10, {}, "", FAILED,
       "404 Not Found"},
  };
  server.Route("GET", "/behind-proxy", viaProxy);
  int n = 0;
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = "/r" + std::to_string(n++);
    server.Route("GET", path, row.reply);
    ChunkSink sink;
    NoteFailureText(std::string());
    EXPECT_EQ(Run(path, row.offset, row.length, sink), row.result);
    EXPECT_EQ(sink.chunks, row.chunks);
    EXPECT_TRUE(sink.bytes == row.bytes) << sink.bytes.size() << " bytes";
    // Every failure says why in words; a success leaves nothing.
    const std::string why = PendingFailureText();
    if (row.result == SUCCESS)
      EXPECT_EQ("", why);
    else if (row.why.empty())
      EXPECT_FALSE(why.empty());
    else
      EXPECT_EQ(row.why, why);
  }
  NoteFailureText(std::string());
  EXPECT_TRUE(log.Contains("[PROTOCOL  ] Test::Read failed(404) : " + server.Url("/r7") + " : "));
  EXPECT_TRUE(log.Contains("[PROTOCOL  ] Test::Read failed(503) : " + server.Url("/r8") +
                           " : {\"error\":\"busy\"}"));
}

// A whole-file read (the host's pipe from offset 0) holds the server to the
// file's length, not the one asked (the listing's): a reply whose length,
// given before the body, differs stops at once; a body that goes on past it
// is counted to its end, the bytes past it not handed on; a shorter body
// whose end the reply marks (its length, its last chunk) is the whole file;
// each tells the sink the file's length and answers 8. A compressed reply's
// length is not the file's, so its body is counted. A body that ends with
// the connection may be cut: it says so and tells nothing. A read from a
// later offset is a range as ever.
TEST_F(Download, AWholeFileReadHoldsTheServerToTheFilesLength) {
  const std::string file = PatternBytes(100000, 3);
  FakeReply chunkedLonger = FakeReply::Text(200, file);
  chunkedLonger.chunked = true;
  FakeReply chunkedShorter = FakeReply::Text(200, file.substr(0, 3000));
  chunkedShorter.chunked = true;
  FakeReply closedShorter = FakeReply::Text(200, file.substr(0, 3000));
  closedShorter.closeDelimited = true;
  FakeReply compressed = FakeReply::Text(200, file.substr(0, 8000));
  compressed.gzip = true;
  struct Row {
    const char *name;
    FakeReply reply;
    uint64_t offset, length;
    std::string bytes;          // what the sink must hold
    std::vector<uint64_t> told;  // the lengths told
    int result;
    std::string why;
  } rows[] = {
      {"as asked", FakeReply::Text(200, file.substr(0, 5000)), 0, 5000, file.substr(0, 5000), {}, SUCCESS, ""},
      {"longer, its length given", FakeReply::Text(200, file.substr(0, 8000)), 0, 5000, "", {8000},
       FILE_READ_FAILED, "the server gives the file as 8000 bytes, not the 5000 asked for"},
      {"shorter, its length given", FakeReply::Text(200, file.substr(0, 3000)), 0, 5000, "", {3000},
       FILE_READ_FAILED, "the server gives the file as 3000 bytes, not the 5000 asked for"},
      {"emptied", FakeReply::Text(200, ""), 0, 5000, "", {0}, FILE_READ_FAILED,
       "the server gives the file as 0 bytes, not the 5000 asked for"},
      {"longer, in chunks", chunkedLonger, 0, 70000, file.substr(0, 70000), {100000}, FILE_READ_FAILED,
       "the server gives the file as 100000 bytes, not the 70000 asked for"},
      {"longer, compressed", compressed, 0, 5000, file.substr(0, 5000), {8000}, FILE_READ_FAILED,
       "the server gives the file as 8000 bytes, not the 5000 asked for"},
      {"shorter, in chunks", chunkedShorter, 0, 5000, file.substr(0, 3000), {3000}, FILE_READ_FAILED,
       "the server gives the file as 3000 bytes, not the 5000 asked for"},
      {"shorter, ending with the connection", closedShorter, 0, 5000, file.substr(0, 3000), {},
       FILE_READ_FAILED, "the download ended after 3000 of 5000 bytes"},
      // A file listed empty is read all the same, and told as long as it is.
      {"listed empty, its length given", FakeReply::Text(200, file.substr(0, 8000)), 0, 0, "", {8000},
       FILE_READ_FAILED, "the server gives the file as 8000 bytes, not the 0 asked for"},
      {"listed empty, in chunks", chunkedLonger, 0, 0, "", {100000}, FILE_READ_FAILED,
       "the server gives the file as 100000 bytes, not the 0 asked for"},
      {"listed empty and empty", FakeReply::Text(200, ""), 0, 0, "", {}, SUCCESS, ""},
      {"a range from a later offset", FakeReply::Text(206, file.substr(100, 5000)), 100, 4000,
       file.substr(100, 4000), {}, SUCCESS, ""},
  };
  int n = 0;
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = "/w" + std::to_string(n++);
    server.Route("GET", path, row.reply);
    WholeFileSink sink;
    NoteFailureText(std::string());
    EXPECT_EQ(RunWhole(path, row.offset, row.length, sink), row.result);
    EXPECT_TRUE(sink.Bytes() == row.bytes) << sink.Bytes().size() << " bytes";
    EXPECT_EQ(sink.Told(), row.told);
    EXPECT_EQ(row.why, PendingFailureText());
  }
  NoteFailureText(std::string());
}

// A 206 answer to a whole-file read (no Range asked) is the file only when
// its range is the whole file: from byte 0 to the last byte of the length it
// tells. Any other range of a file of another length tells that length (the
// host starts again at it); any other part, or a part it does not say,
// fails as not the file, and nothing of its body reaches the sink. The whole
// file's range over a body that holds fewer or more bytes than it names
// (however its end is marked) fails as a short body, telling no length.
TEST_F(Download, AWholeFileReadTakesA206OnlyWhenItIsTheWholeFile) {
  const std::string file = PatternBytes(301000, 4);
  const auto part = [&](uint64_t first, uint64_t last, const std::string &total) {
    return FakeReply::Text(206, file.substr(first, last - first + 1))
        .Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
  };
  FakeReply wholeInChunks = part(0, 299999, "300000");
  wholeInChunks.chunked = true;
  // The whole file's range over a body that does not hold it: empty, half
  // of it (its end marked by its length or its last chunk), or more.
  const auto wholeRangeOver = [&](const std::string &body, bool chunked) {
    FakeReply reply = FakeReply::Text(206, body).Header("Content-Range", "bytes 0-299999/300000");
    reply.chunked = chunked;
    return reply;
  };
  const std::string named = "the server's answer names bytes 0-299999 of 300000 but its body holds ";
  const std::string notAsked = ", not the whole file";
  const std::string unsaid = "the server sent a part of the file (206 Partial Content) without saying which part";
  struct Row {
    const char *name;
    FakeReply reply;
    std::string bytes;          // what the sink must hold
    std::vector<uint64_t> told;  // the lengths told
    int result;
    std::string why;
  } rows[] = {
      {"the whole file", part(0, 299999, "300000"), file.substr(0, 300000), {}, SUCCESS, ""},
      {"the whole file, in chunks", wholeInChunks, file.substr(0, 300000), {}, SUCCESS, ""},
      {"the whole of a longer file", part(0, 300999, "301000"), "", {301000}, FILE_READ_FAILED,
       "the server gives the file as 301000 bytes, not the 300000 asked for"},
      {"the whole of a shorter file", part(0, 199999, "200000"), "", {200000}, FILE_READ_FAILED,
       "the server gives the file as 200000 bytes, not the 300000 asked for"},
      {"a prefix of a longer file", part(0, 299999, "301000"), "", {301000}, FILE_READ_FAILED,
       "the server gives the file as 301000 bytes, not the 300000 asked for"},
      {"a slice shifted by 100 of a longer file", part(100, 300099, "301000"), "", {301000}, FILE_READ_FAILED,
       "the server gives the file as 301000 bytes, not the 300000 asked for"},
      {"a prefix of the file asked", part(0, 199999, "300000"), "", {}, FILE_READ_FAILED,
       "the server sent bytes 0-199999 of 300000" + notAsked},
      {"a slice shifted by 100 of the file asked", part(100, 299999, "300000"), "", {}, FILE_READ_FAILED,
       "the server sent bytes 100-299999 of 300000" + notAsked},
      {"a slice of an untold length", part(100, 300099, "*"), "", {}, FILE_READ_FAILED,
       "the server sent bytes 100-300099 of an untold length" + notAsked},
      {"from 0, of an untold length", part(0, 299999, "*"), "", {}, FILE_READ_FAILED,
       "the server sent bytes 0-299999 of an untold length" + notAsked},
      {"no Content-Range", FakeReply::Text(206, file.substr(0, 300000)), "", {}, FILE_READ_FAILED, unsaid},
      {"a Content-Range without the length",
       FakeReply::Text(206, file.substr(0, 300000)).Header("Content-Range", "bytes 0-299999"), "", {},
       FILE_READ_FAILED, unsaid},
      {"a Content-Range of another unit",
       FakeReply::Text(206, file.substr(0, 300000)).Header("Content-Range", "items 0-299999/300000"), "", {},
       FILE_READ_FAILED, unsaid},
      {"the whole file's range, no body", wholeRangeOver("", false), "", {}, FILE_READ_FAILED,
       named + "0 bytes"},
      {"the whole file's range, half its body", wholeRangeOver(file.substr(0, 150000), false),
       file.substr(0, 150000), {}, FILE_READ_FAILED, named + "150000 bytes"},
      {"the whole file's range, half its body in chunks", wholeRangeOver(file.substr(0, 150000), true),
       file.substr(0, 150000), {}, FILE_READ_FAILED, named + "150000 bytes"},
      {"the whole file's range, more body than it names", wholeRangeOver(file.substr(0, 300100), false),
       file.substr(0, 300000), {}, FILE_READ_FAILED, named + "300100 bytes"},
  };
  int n = 0;
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = "/part" + std::to_string(n++);
    server.Route("GET", path, row.reply);
    WholeFileSink sink;
    NoteFailureText(std::string());
    std::pair<CURLcode, int32_t> reply;
    EXPECT_EQ(RunWhole(path, 0, 300000, sink, &reply), row.result);
    EXPECT_TRUE(sink.Bytes() == row.bytes) << sink.Bytes().size() << " bytes";
    EXPECT_EQ(sink.Told(), row.told);
    EXPECT_EQ(row.why, PendingFailureText());
    if (row.result != SUCCESS) {
      EXPECT_EQ(CURLE_OK, reply.first) << "stopped on purpose, the reply is kept as it came";
      EXPECT_EQ(206, reply.second);
    }
  }
  NoteFailureText(std::string());
  EXPECT_TRUE(log.Contains("[PROTOCOL  ] Test::Read the server sent bytes 0-199999 of 300000, not the whole file : " +
                           server.Url("/part6")));
}

TEST(ContentRange, ReadsTheBytesAndLengthOfAPartOnly) {
  struct Row {
    const char *value;
    bool read;
    uint64_t first, last;
    int64_t total;
  } rows[] = {
      {"bytes 0-299999/301000", true, 0, 299999, 301000},
      {"BYTES  100-199/*", true, 100, 199, -1},
      {" bytes 0-0/1 ", true, 0, 0, 1},
      {"bytes 9223372036854775806-9223372036854775806/9223372036854775807", true, 9223372036854775806ULL,
       9223372036854775806ULL, 9223372036854775807LL},
      {"bytes 0-9/10x", false, 0, 0, 0},
      {"bytes 5-4/10", false, 0, 0, 0},     // ends before it starts
      {"bytes 0-10/10", false, 0, 0, 0},    // past the length it tells
      {"bytes */10", false, 0, 0, 0},       // no range (the answer to an unsatisfiable one)
      {"bytes 0-9", false, 0, 0, 0},
      {"bytes=0-9/10", false, 0, 0, 0},
      {"bytes0-9/10", false, 0, 0, 0},
      {"items 0-9/10", false, 0, 0, 0},
      {"bytes -1-9/10", false, 0, 0, 0},
      {"bytes 0-9/99999999999999999999", false, 0, 0, 0},  // past 64 bits
      {"", false, 0, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.value);
    const std::optional<ContentRange> range = ParseContentRange(row.value);
    ASSERT_EQ(row.read, range.has_value());
    if (!range) continue;
    EXPECT_EQ(row.first, range->first);
    EXPECT_EQ(row.last, range->last);
    EXPECT_EQ(row.total, range->total);
  }
}

TEST_F(Download, ProgressFollowsEveryChunk) {
  server.Route("GET", "/p", FakeReply::Text(206, PatternBytes(150000, 1)));
  ChunkSink sink;
  ProgressLog progress;
  ASSERT_EQ(Run("/p", 0, 150000, sink, &progress), SUCCESS);
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {
      {150000, 65536}, {150000, 131072}, {150000, 150000}};
  EXPECT_EQ(progress.Calls(), expected);
}

TEST(DownloadCallback, OneLargeCallIsHandedOnInChunksWithinTheCall) {
  const std::string body = PatternBytes(200000, 1);
  ChunkSink sink;
  DownloadWriteContext ctx(0, 200000, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr);
  ctx.status = 206;  // no request behind this context
  EXPECT_EQ(DownloadWriteCallback(const_cast<char *>(body.data()), 1, body.size(), &ctx), 200000u);
  const Chunks expected = {{0, 65536}, {65536, 65536}, {131072, 65536}, {196608, 3392}};
  EXPECT_EQ(sink.chunks, expected);
  EXPECT_TRUE(sink.bytes == body);
}

TEST(DownloadCallback, AnErrorPageCutForTheLogEndsBeforeItsUnfinishedWord) {
  // Wherever the cut falls, no start of a secret stays in the kept text:
  // masked later, a password cut off before its "@" would show. A page
  // within the limit is kept whole (masking sees all of it).
  for (size_t lead : {100u, 4060u, 4070u, 4090u, 4095u}) {
    SCOPED_TRACE(lead);
    const std::string page = std::string(lead, 'x') + " see https://user:hunter2secret@host/x and more";
    ChunkSink sink;
    DownloadWriteContext ctx(0, 100, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr);
    ctx.status = 404;
    for (size_t at = 0; at < page.size(); at += 1000) {
      const size_t n = std::min<size_t>(1000, page.size() - at);
      EXPECT_EQ(DownloadWriteCallback(const_cast<char *>(page.data() + at), 1, n, &ctx), n);
    }
    if (page.size() <= 4096) {
      EXPECT_EQ(ctx.errorBody, page);
    } else {
      EXPECT_LE(ctx.errorBody.size(), 4096u);
      EXPECT_EQ(ctx.errorBody.find("hunter"), std::string::npos) << ctx.errorBody.substr(4000);
      EXPECT_EQ(ctx.errorBody.compare(0, lead, std::string(lead, 'x')), 0);
    }
    EXPECT_TRUE(sink.chunks.empty());
  }
}

TEST(DownloadCallback, ACancelBetweenCallsStopsBeforeTheNextByte) {
  const std::string body = PatternBytes(1000, 1);
  ChunkSink sink;
  auto handle = MakeHandle(FS_STATE_DOWNLOAD);
  DownloadWriteContext ctx(0, 5000, handle, &sink, nullptr);
  ctx.status = 206;
  EXPECT_EQ(DownloadWriteCallback(const_cast<char *>(body.data()), 1, 1000, &ctx), 1000u);
  EXPECT_EQ(ctx.fill, 1000u);
  handle->Cancel();
  EXPECT_EQ(DownloadWriteCallback(const_cast<char *>(body.data()), 1, 1000, &ctx), 0u);
  EXPECT_EQ(ctx.fill, 1000u) << "nothing staged after the cancel";
  EXPECT_EQ(ctx.received, 1000u);
  EXPECT_TRUE(sink.chunks.empty());
  EXPECT_TRUE(ctx.cancelled);
}

TEST_F(Download, ACancelledTransferAnswersReadCanceled) {
  server.Route("GET", "/c", FakeReply::Text(206, PatternBytes(300000, 1)));
  CloudCURL request;
  request.SetURL(server.Url("/c").c_str());
  auto handle = MakeHandle(FS_STATE_DOWNLOAD);
  // A sink that cancels at its first chunk.
  struct CancellingSink final : IFetchCallback {
    std::shared_ptr<_FS_HANDLE> handle;
    int calls = 0;
    int OnData(uint64_t, const void *, uint32_t, uint32_t *) override {
      ++calls;
      handle->Cancel();
      return 0;
    }
  } sink;
  sink.handle = handle;
  DownloadWriteContext ctx(0, 300000, handle, &sink, request.GetHandle());
  CURLResponse response = request.Perform(DownloadWriteCallback, &ctx);
  EXPECT_EQ(FinishDownload("Test::Read", ctx, response, request), READ_CANCELED);
  EXPECT_EQ(sink.calls, 1);
}

}  // namespace
