// What CURLImpl makes of the replies: header and body buffers, the caller's
// write callback, redirects with a body to rewind, encodings, broken replies.
#include <event2/buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/http/curl_impl.h"
#include "tests/http/http_test_support.h"
#include "tests/kit/fakehttp/fake_http_server.h"

namespace {

// Each test adds its own routes to an empty server and uses one shared request handle.
class RequestResponse : public ::testing::Test {
 protected:
  FakeHttpServer server;
  CURLImpl request;
};

TEST_F(RequestResponse, BodyAndHeaderAreSplitAtTheHeaderSize) {
  const std::string body = PatternBody(100000);
  server.Route("GET", "/file", FakeReply::Text(200, body, "application/octet-stream").Header("X-Id", "9"));
  request.SetURL(server.Url("/file").c_str());
  CURLResponse response = request.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.status, 200);
  // The length is asserted first, so a short body stops the test before a large text comparison.
  ASSERT_EQ(response.bodyLength, body.size());
  EXPECT_EQ(response.BodyText(), body);
  const std::string header = response.HeaderText();
  EXPECT_EQ(header.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_NE(header.find("X-Id: 9\r\n"), std::string::npos);
  // The header block ends with the blank line that closes the headers.
  EXPECT_EQ(header.substr(header.size() - 4), "\r\n\r\n");
  // One NUL byte is written just past headerLength, so header.get() can also be read as a C
  // string.
  EXPECT_EQ(response.header.get()[response.headerLength], '\0');
  EXPECT_GT(response.downloadSpeed, 0);
}

TEST_F(RequestResponse, AReplyWithHeadersOnlyHasNoBodyBuffer) {
  server.Route("GET", "/none", FakeReply::Text(200, "").Header("ETag", "\"abc\""));
  request.SetURL(server.Url("/none").c_str());
  CURLResponse response = request.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  // An empty body leaves the body pointer null rather than pointing at an empty buffer, while the
  // header buffer is still filled.
  EXPECT_EQ(response.body, nullptr);
  EXPECT_EQ(response.bodyLength, 0u);
  ASSERT_NE(response.header, nullptr);
  EXPECT_EQ(strlen(response.header.get()), response.headerLength);
  EXPECT_NE(response.HeaderText().find("ETag: \"abc\""), std::string::npos);
}

TEST_F(RequestResponse, ErrorStatusesAreAnsweredNotFailed) {
  server.Route("GET", "/missing", FakeReply::Json(404, "{\"error\":\"gone\"}"));
  request.SetURL(server.Url("/missing").c_str());
  CURLResponse response = request.Perform();
  // An HTTP error status is still a completed transfer, so callers must look at status and not
  // only at code.
  EXPECT_EQ(response.code, CURLE_OK);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.BodyText(), "{\"error\":\"gone\"}");
}

TEST_F(RequestResponse, ACallersWriteCallbackGetsTheBodyAndTheResponseOnlyTheHeaderLines) {
  const std::string body = PatternBody(70000);
  server.Route("GET", "/file", FakeReply::Text(200, body).Header("X-Id", "9"));
  request.SetURL(server.Url("/file").c_str());
  std::string sink;
  CURLResponse response = request.Perform(AppendToString, &sink);
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_GT(response.downloadSpeed, 0);
  // With a caller's callback, the body goes only to the callback: the response keeps no body
  // buffer and a zero length.
  EXPECT_EQ(response.body, nullptr);
  EXPECT_EQ(response.bodyLength, 0u);
  // EXPECT_TRUE keeps a mismatch from dumping 70000 bytes of binary data into the output.
  EXPECT_TRUE(sink == body) << "the body goes to the callback whole, without header lines";
  const std::string header = response.HeaderText();
  EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << header;
  EXPECT_NE(header.find("X-Id: 9\r\n"), std::string::npos);
  EXPECT_EQ(response.header.get()[response.headerLength], '\0');
}

// A redirect the request does not follow, read through a caller's callback:
// its status line, with the server's own reason phrase, stays readable; the
// next request on the handle collects its own reply whole again.
TEST_F(RequestResponse, ACallersWriteCallbackStillShowsTheStatusLineOfAnUnfollowedRedirect) {
  FakeReply moved = FakeReply::Redirect(302, "/elsewhere");
  // A nonstandard reason phrase shows that the header keeps the server's own text rather than a
  // standard one.
  moved.reason = "Moved Elsewhere";
  server.Route("GET", "/moved", moved);
  server.Route("GET", "/plain", FakeReply::Text(200, "plain"));
  // Following is switched off on the raw libcurl handle, so the 302 is the final reply and only
  // one request is recorded.
  curl_easy_setopt(request.GetHandle(), CURLOPT_FOLLOWLOCATION, 0L);
  request.SetURL(server.Url("/moved").c_str());
  std::string sink;
  CURLResponse response = request.Perform(AppendToString, &sink);
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.status, 302);
  EXPECT_NE(response.HeaderText().find("HTTP/1.1 302 Moved Elsewhere\r\n"), std::string::npos)
      << response.HeaderText();
  EXPECT_EQ(server.Requests().size(), 1u);
  // Without a callback on the second request, the body goes back into the response's buffer.
  request.SetURL(server.Url("/plain").c_str());
  CURLResponse plain = request.Perform();
  ASSERT_EQ(plain.code, CURLE_OK);
  EXPECT_EQ(plain.BodyText(), "plain");
  EXPECT_EQ(plain.HeaderText().rfind("HTTP/1.1 200", 0), 0u);
  // The sink is checked last, so a header line leaking from either request would show here.
  EXPECT_EQ(sink.find("HTTP/"), std::string::npos) << "no header line ever reached the callback";
}

TEST_F(RequestResponse, ACallersWriteCallbackGetsNoHeaderLinesAfterAnUpload) {
  server.Route("POST", "/up", FakeReply::Text(200, "stored"));
  server.Route("GET", "/down", FakeReply::Text(200, "only the body"));
  request.SetURL(server.Url("/up").c_str());
  // The upload comes first so the test can show that it leaves no header routing behind for the
  // callback GET.
  ASSERT_EQ(request.PerformString("x").code, CURLE_OK);
  request.SetURL(server.Url("/down").c_str());
  std::string sink;
  ASSERT_EQ(request.Perform(AppendToString, &sink).code, CURLE_OK);
  EXPECT_EQ(sink, "only the body");
  EXPECT_EQ(server.Requests().at(1).method, "GET");
}

TEST_F(RequestResponse, ABodyIsSentAgainAfterA307) {
  for (const bool viaString : {true, false}) {
    SCOPED_TRACE(viaString ? "PerformString" : "PerformUpload from memory");
    server.ClearRequests();
    // The scripted 307 keeps the POST method and requires the body to be sent a second time to
    // /up2.
    server.Script("POST", "/up", {FakeReply::Redirect(307, "/up2")});
    // The target echoes the body it received, so the response equals the body only if the resend
    // was whole.
    server.Route("POST", "/up2", [](const FakeRequest &r) { return FakeReply::Text(201, r.body); });
    const std::string body = PatternBody(50000);
    request.SetURL(server.Url("/up").c_str());
    // In the upload pass, the source is read to its end by the first POST and must be rewound to
    // position 0 for the resend.
    MemorySource source{body.data(), 0, body.size()};
    CURLResponse response = viaString ? request.PerformString(body)
                                      : request.PerformUpload(CURLImpl::ReadFromMemory, &source, -1);
    ASSERT_EQ(response.code, CURLE_OK) << response.error;
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.BodyText(), body);
    const std::vector<FakeRequest> sent = server.Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].path, "/up2");
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].body, body);
    // Both responses' headers are in the header block.
    EXPECT_NE(response.HeaderText().find("307"), std::string::npos);
    EXPECT_NE(response.HeaderText().find("HTTP/1.1 201"), std::string::npos);
  }
}

TEST_F(RequestResponse, ACallersOwnReadCallbackWithoutSizeSendsChunkedAndCannotRewind) {
  server.Route("PUT", "/put", [](const FakeRequest &r) { return FakeReply::Text(200, r.body); });
  server.Route("POST", "/moved", FakeReply::Redirect(307, "/put"));
  struct Source {
    std::string text;
    size_t at = 0;
  };
  // A lambda without captures converts to the plain function pointer libcurl expects; each call
  // copies whatever is smaller, the space offered or the bytes left, and returns 0 once the text
  // is used up, which ends the body.
  const curl_read_callback read = [](char *data, size_t size, size_t count, void *context) -> size_t {
    Source *source = static_cast<Source *>(context);
    const size_t n = std::min(size * count, source->text.size() - source->at);
    memcpy(data, source->text.data() + source->at, n);
    source->at += n;
    return n;
  };
  // Any context but a MemorySource read through ReadFromMemory: -1 means
  // "size unknown", never "read the context as a MemorySource".
  Source source{PatternBody(40000)};
  request.SetURL(server.Url("/put").c_str());
  request.SetMethod("PUT");
  // With size -1 and no length known, the body goes out with chunked transfer encoding.
  CURLResponse response = request.PerformUpload(read, &source, -1);
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.BodyText(), source.text);
  EXPECT_EQ(server.Requests().at(0).Header("Transfer-Encoding"), "chunked");

  // A redirect that needs the body again fails plainly: this source cannot rewind.
  Source again{"x"};
  // Clearing the method makes this upload a POST, matching the /moved route.
  request.SetMethod("");
  request.SetURL(server.Url("/moved").c_str());
  // The size is known this time, but this context cannot be seeked, so the 307's request for the
  // body again ends with CURLE_SEND_FAIL_REWIND.
  EXPECT_EQ(request.PerformUpload(read, &again, 1).code, CURLE_SEND_FAIL_REWIND);
}

TEST_F(RequestResponse, GzipAndChunkedRepliesArriveDecoded) {
  // The body is 40000 bytes of 'a', which compress well, followed by 20000 pattern bytes.
  const std::string body = std::string(40000, 'a') + PatternBody(20000);
  FakeReply gzip = FakeReply::Text(200, body);
  gzip.gzip = true;
  FakeReply chunked = FakeReply::Text(200, body);
  chunked.chunked = true;
  chunked.chunkSize = 1000;
  // The gzip reply is copied and then also chunked, so both encodings apply to one reply.
  FakeReply both = gzip;
  both.chunked = true;
  server.Route("GET", "/gzip", gzip);
  server.Route("GET", "/chunked", chunked);
  server.Route("GET", "/both", both);
  for (const char *path : {"/gzip", "/chunked", "/both"}) {
    SCOPED_TRACE(path);
    request.SetURL(server.Url(path).c_str());
    CURLResponse response = request.Perform();
    ASSERT_EQ(response.code, CURLE_OK) << response.error;
    EXPECT_EQ(response.BodyText(), body);
  }
  // The first request already offered gzip in Accept-Encoding, which is what allows the compressed
  // replies.
  EXPECT_NE(server.Requests().at(0).Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(RequestResponse, BrokenRepliesAreFailuresWithNoStatusOrBuffers) {
  FakeReply cut = FakeReply::Text(200, PatternBody(10000));
  // The connection closes after 3000 of the 10000 bytes, which gives CURLE_PARTIAL_FILE.
  cut.cutAfter = 3000;
  FakeReply dropped;
  // The connection closes with no reply at all, which gives CURLE_GOT_NOTHING.
  dropped.drop = true;
  FakeReply stalled = FakeReply::Text(200, PatternBody(10000));
  // The server stops sending after 100 bytes, and the low-speed check turns that into
  // CURLE_OPERATION_TIMEDOUT.
  stalled.stallAfter = 100;
  server.Route("GET", "/cut", cut);
  server.Route("GET", "/drop", dropped);
  server.Route("GET", "/stall", stalled);
  struct Case {
    const char *path;
    CURLcode code;
  } cases[] = {{"/cut", CURLE_PARTIAL_FILE}, {"/drop", CURLE_GOT_NOTHING}, {"/stall", CURLE_OPERATION_TIMEDOUT}};
  // A one-second low-speed window makes the stalled reply fail quickly instead of holding the
  // test.
  request.SetLowSpeedTime(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    request.SetURL(server.Url(c.path).c_str());
    CURLResponse response = request.Perform();
    EXPECT_EQ(response.code, c.code);
    // On any failure, status is 0 and both buffers are null, so no part of a broken reply reaches
    // the caller.
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, nullptr);
    EXPECT_EQ(response.header, nullptr);
  }
}

TEST_F(RequestResponse, ADelayedReplyIsAwaited) {
  FakeReply slow = FakeReply::Text(200, "late");
  slow.delayMs = 300;
  server.Route("GET", "/slow", slow);
  request.SetURL(server.Url("/slow").c_str());
  const auto start = std::chrono::steady_clock::now();
  CURLResponse response = request.Perform();
  // The 0.29 s floor leaves 10 ms of slack under the 300 ms delay for timer rounding.
  EXPECT_GE(SecondsSince(start), 0.29);
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.BodyText(), "late");
}

TEST_F(RequestResponse, UploadProgressReachesTheWholeSize) {
  server.Route("POST", "/up", FakeReply::Text(200, "ok"));
  struct Seen {
    uint64_t total = 0, done = 0;
    int calls = 0;
  } seen;
  // The progress function and its user pointer travel together in one shared handle object.
  auto handle = std::make_shared<_FS_HANDLE>();
  handle->progress = [](uint64_t total, uint64_t done, double, void *user) {
    Seen *s = static_cast<Seen *>(user);
    s->total = total;
    s->done = done;
    ++s->calls;
    return 1;  // ignored: progress never aborts
  };
  handle->user = &seen;
  request.SetUploadProgress(handle);
  request.SetURL(server.Url("/up").c_str());
  const std::string body = PatternBody(300000);
  CURLResponse response = request.PerformString(body);
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_GT(seen.calls, 0);
  // The last call reports both total and done equal to the 300000-byte body.
  EXPECT_EQ(seen.total, body.size());
  EXPECT_EQ(seen.done, body.size());
}

TEST(RequestCallbacks, AFailedAppendStopsTheTransferInsteadOfLosingBytes) {
  evbuffer *buffer = evbuffer_new();
  char data[] = "abc";
  // Success returns size times count, here 3, the count libcurl expects back.
  EXPECT_EQ(CURLImpl::WriteToEvbuffer(data, 1, 3, buffer), 3u);
  evbuffer_freeze(buffer, 0);  // the end no longer takes data
  // Returning 0 makes libcurl treat it as a write error and stop, instead of going on with bytes
  // dropped; the 3 bytes already stored stay.
  EXPECT_EQ(CURLImpl::WriteToEvbuffer(data, 1, 3, buffer), 0u);
  EXPECT_EQ(evbuffer_get_length(buffer), 3u);
  evbuffer_free(buffer);
  // A null buffer is refused the same way, with 0.
  EXPECT_EQ(CURLImpl::WriteToEvbuffer(data, 1, 3, nullptr), 0u);
}

TEST(RequestCallbacks, ReadAndSeekStayInsideTheBody) {
  const std::string body = "0123456789";
  MemorySource source{body.data(), 0, body.size()};
  char out[8];
  // 10 bytes read in steps of 8: first 8, then the last 2, then 0 at the end.
  EXPECT_EQ(CURLImpl::ReadFromMemory(out, 1, 8, &source), 8u);
  EXPECT_EQ(CURLImpl::ReadFromMemory(out, 1, 8, &source), 2u);
  EXPECT_EQ(std::string(out, 2), "89");
  EXPECT_EQ(CURLImpl::ReadFromMemory(out, 1, 8, &source), 0u);
  EXPECT_EQ(CURLImpl::SeekInMemory(&source, 3, SEEK_SET), CURL_SEEKFUNC_OK);
  EXPECT_EQ(source.position, 3u);
  EXPECT_EQ(CURLImpl::SeekInMemory(&source, 2, SEEK_CUR), CURL_SEEKFUNC_OK);
  EXPECT_EQ(source.position, 5u);
  // SEEK_END is relative to the size: 10 - 1 = 9.
  EXPECT_EQ(CURLImpl::SeekInMemory(&source, -1, SEEK_END), CURL_SEEKFUNC_OK);
  EXPECT_EQ(source.position, 9u);
  // An unknown whence value is answered with OK and leaves the position at 9.
  EXPECT_EQ(CURLImpl::SeekInMemory(&source, 0, 99), CURL_SEEKFUNC_OK);
  EXPECT_EQ(source.position, 9u);
  // 11 lies past the 10-byte body, and 9 - 20 would be negative; both fail and leave the position
  // unchanged.
  EXPECT_EQ(CURLImpl::SeekInMemory(&source, 11, SEEK_SET), CURL_SEEKFUNC_FAIL);
  EXPECT_EQ(CURLImpl::SeekInMemory(&source, -20, SEEK_CUR), CURL_SEEKFUNC_FAIL);
  EXPECT_EQ(source.position, 9u);
  EXPECT_EQ(CURLImpl::SeekInMemory(nullptr, 0, SEEK_SET), CURL_SEEKFUNC_FAIL);
}

}  // namespace
