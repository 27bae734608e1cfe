// HEAD and PUT requests of CURLImpl, what they leave behind on a reused
// handle, and the fake server's cut of a request body.
#include <gtest/gtest.h>

#include <atomic>

#include "common/http/curl_logger.h"
#include "tests/http/http_test_support.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/memory_logger.h"

namespace {

// The HEAD route is given a ten-byte body so that the zero bodyLength expected later shows that a
// HEAD reply carries no body even when the route defines one.
class HeadPut : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Route("HEAD", "/obj", FakeReply::Text(200, "0123456789").Header("X-Kind", "file"));
    // Same ten bytes as the HEAD route, so the GET after Reset can be compared against text the
    // HEAD never returned.
    server.Route("GET", "/obj", FakeReply::Text(200, "0123456789"));
    // The PUT reply carries a header so the test can confirm that an upload's response headers
    // still reach HeaderText.
    server.Route("PUT", "/obj", FakeReply::Text(201, "").Header("Last-Modified", "Thu, 01 Jan 2015 10:00:00 GMT"));
    server.Route("POST", "/obj", FakeReply::Text(200, "posted"));
    // PATCH answers 201 like PUT, so the custom-method test can tell from the recorded method, not
    // the status, which verb went out.
    server.Route("PATCH", "/obj", FakeReply::Text(201, ""));
  }
  FakeHttpServer server;
  MemoryLogger log;
};

TEST_F(HeadPut, HeadSendsQueryAndHeadersAndLeavesNoBodylessGetBehind) {
  // The logger is built over the fixture's MemoryLogger, which is declared in the fixture and so
  // outlives every request made in a test.
  CURLLogger request(&log);
  request.SetURL(server.Url("/obj").c_str());
  // With no body to carry it, the parameter can only travel as the query of the HEAD request.
  request.SetParam("format", "json");
  request.SetHeader("X-Auth-Token", "secret-token");
  CURLResponse head = request.PerformHead();
  ASSERT_EQ(head.code, CURLE_OK) << head.error;
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.bodyLength, 0u);
  EXPECT_NE(head.HeaderText().find("X-Kind: file\r\n"), std::string::npos);
  // The last recorded request is copied into a local, so later server activity cannot change what
  // is checked.
  const FakeRequest sent = server.Requests().back();
  EXPECT_EQ(sent.method, "HEAD");
  EXPECT_EQ(sent.query, "format=json");
  EXPECT_EQ(sent.Header("X-Auth-Token"), "secret-token");

  // No throughput line, but the URL is remembered for the callers' failure lines.
  EXPECT_EQ(log.Count("[PERF      ]"), 0u);
  // The remembered URL is the one actually sent, query included, not the bare URL given to SetURL.
  EXPECT_EQ(request.GetLastURL(), server.Url("/obj?format=json"));

  // The same handle, reset, fetches a body again.
  request.Reset();
  // Reset clears the URL as well, so it must be set again before the next Perform.
  request.SetURL(server.Url("/obj").c_str());
  // Perform without a callback fills the response's body buffer; if HEAD mode stayed on the
  // handle, BodyText would come back empty.
  CURLResponse get = request.Perform();
  ASSERT_EQ(get.code, CURLE_OK) << get.error;
  EXPECT_EQ(server.Requests().back().method, "GET");
  EXPECT_EQ(get.BodyText(), "0123456789");
}

TEST_F(HeadPut, PutStreamsTheSizeFromTheCallbackWithTheQueryOnTheURL) {
  // A body of 300000 bytes makes the read callback run many times rather than once.
  const std::string body = PatternBody(300000);
  // The source starts at position 0 and reports the whole string as its size.
  MemorySource source{body.data(), 0, body.size()};
  CURLLogger request(&log);
  request.SetURL(server.Url("/obj").c_str());
  request.SetParam("multipart-manifest", "put");
  // The explicit size is what the server sees as Content-Length, checked below, instead of a
  // chunked upload.
  CURLResponse put = request.PerformPut(CURLImpl::ReadFromMemory, &source, body.size());
  ASSERT_EQ(put.code, CURLE_OK) << put.error;
  EXPECT_EQ(put.status, 201);
  const FakeRequest sent = server.Requests().back();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.query, "multipart-manifest=put");
  EXPECT_EQ(sent.Header("Content-Length"), std::to_string(body.size()));
  // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing 300000 bytes of binary data.
  EXPECT_TRUE(sent.body == body);
  EXPECT_NE(put.HeaderText().find("Last-Modified: Thu, 01 Jan 2015"), std::string::npos);
  EXPECT_EQ(log.Count("[PERF      ]"), 0u);

  // After a PUT, a reset handle posts again (the upload mode does not linger).
  request.Reset();
  request.SetURL(server.Url("/obj").c_str());
  // PerformString sends a POST; if PUT mode survived Reset, the request would hit the PUT route
  // and the body would not be "posted".
  CURLResponse post = request.PerformString("x=1");
  ASSERT_EQ(post.code, CURLE_OK) << post.error;
  EXPECT_EQ(server.Requests().back().method, "POST");
  EXPECT_EQ(post.BodyText(), "posted");
}

TEST_F(HeadPut, PutWithoutCallbackIsAnEmptyBodyToTheBareURLInTheCustomMethod) {
  CURLImpl request;
  request.SetURL(server.Url("/obj").c_str());
  // This parameter is expected to be left out: the query checked below is empty.
  request.SetParam("ignored", "1");
  request.SetMethod("PATCH");
  // A null callback with size 0 is accepted and sent as an empty body with Content-Length 0.
  CURLResponse copy = request.PerformPut(nullptr, nullptr, 0);
  ASSERT_EQ(copy.code, CURLE_OK) << copy.error;
  EXPECT_EQ(copy.status, 201);
  const FakeRequest sent = server.Requests().back();
  EXPECT_EQ(sent.method, "PATCH");
  EXPECT_EQ(sent.query, "");
  EXPECT_EQ(sent.Header("Content-Length"), "0");
  EXPECT_EQ(sent.body, "");

  // A size without a source is refused before anything is sent.
  const size_t before = server.RequestCount();
  // An empty method string returns the handle to its default verb for the next call.
  request.SetMethod("");
  // A nonzero size with no read callback is refused with CURLE_FAILED_INIT, and the unchanged
  // count shows nothing reached the server.
  EXPECT_EQ(request.PerformPut(nullptr, nullptr, 10).code, CURLE_FAILED_INIT);
  EXPECT_EQ(server.RequestCount(), before);
}

TEST(FakeServerBodyCut, AnUploadLosesItsConnectionPartWayAndNoHandlerRuns) {
  FakeHttpServer server;
  // Counts how often the handler runs: 0 after the cut upload, then 1 after the whole one.
  std::atomic<int> handled{0};
  server.Route("PUT", "/files/a", [&](const FakeRequest &) {
    ++handled;
    return FakeReply::Text(201, "");
  });
  // The rule matches PUT under the "/files/" prefix, so "/files/a" is covered and its body is cut
  // after 1000 bytes.
  server.DropRequestBody("PUT", "/files/", 1000);
  // 200000 bytes lies far past the 1000-byte cut, so the upload is still sending when the
  // connection drops.
  const std::string body = PatternBody(200000);

  CURLImpl request;
  request.SetURL(server.Url("/files/a").c_str());
  MemorySource source{body.data(), 0, body.size()};
  CURLResponse cut = request.PerformPut(CURLImpl::ReadFromMemory, &source, body.size());
  // The status goes into the failure message because a cut transfer may still have recorded one.
  EXPECT_NE(cut.code, CURLE_OK) << "status " << cut.status;
  EXPECT_EQ(handled.load(), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "PUT");
  // The request is recorded with exactly its first 1000 bytes even though no handler ran.
  EXPECT_EQ(server.Requests()[0].body, body.substr(0, 1000)) << "the bytes that arrived are recorded";

  // The rule was for one request: the next upload goes through whole.
  request.Reset();
  request.SetURL(server.Url("/files/a").c_str());
  // A new source is needed because the first one's position was left wherever the cut upload
  // stopped reading.
  MemorySource again{body.data(), 0, body.size()};
  CURLResponse whole = request.PerformPut(CURLImpl::ReadFromMemory, &again, body.size());
  ASSERT_EQ(whole.code, CURLE_OK) << whole.error;
  EXPECT_EQ(whole.status, 201);
  EXPECT_EQ(handled.load(), 1);
  EXPECT_TRUE(server.Requests().back().body == body);
}

}  // namespace
