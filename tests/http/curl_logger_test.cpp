// The trace and throughput lines of CURLLogger, and that no secret reaches them.
#include <gtest/gtest.h>

#include "common/http/curl_logger.h"
#include "tests/http/http_test_support.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/fakehttp/test_proxy.h"
#include "tests/kit/memory_logger.h"

namespace {

// rfind(start, 0) only tries position 0, so it is a prefix test.
bool AnyLineStartsWith(const MemoryLogger &log, const std::string &start) {
  for (const MemoryLogger::Line &line : log.Lines())
    if (line.text.rfind(start, 0) == 0) return true;
  return false;
}

class CurlLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Route("GET", "/page", FakeReply::Text(200, "hello"));
    server.Route("POST", "/page", FakeReply::Text(200, "stored"));
  }
  FakeHttpServer server;
  MemoryLogger log;  // every level
};

TEST_F(CurlLoggerTest, WithTheDebugBitTheHeadersAreTracedWithTheirArrows) {
  CURLLogger request(&log);
  request.SetURL(server.Url("/page").c_str());
  CURLResponse response = request.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;

  EXPECT_TRUE(AnyLineStartsWith(log, "[NETWORK   ] [HEADER   <<] GET /page HTTP/1.1\r\n"));
  EXPECT_TRUE(AnyLineStartsWith(log, "[NETWORK   ] [HEADER   >>] HTTP/1.1 200"));
  EXPECT_TRUE(AnyLineStartsWith(log, "[NETWORK   ] [INFORMATION] "));
  for (const MemoryLogger::Line &line : log.Lines()) {
    if (line.text.rfind("[NETWORK   ] [HEADER", 0) == 0) {
      EXPECT_EQ(line.level, LOG_DEBUG);
      // sizeof counts the literal's NUL, so the index is the first character after the prefix; a
      // '\r' there means the empty line ending the header block was logged as a header.
      EXPECT_NE(line.text[sizeof("[NETWORK   ] [HEADER   >>] ") - 1], '\r') << "blank line logged";
    }
    if (line.text.rfind("[NETWORK   ] [INFORMATION]", 0) == 0) {
      EXPECT_EQ(line.level, LOG_MESSAGE);
    }
    // The routed body is "hello"; it must appear in no line at any level.
    EXPECT_EQ(line.text.find("hello"), std::string::npos) << "bodies are never traced";
  }
  const std::vector<MemoryLogger::Line> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  // The throughput line comes last, after every trace line, and is written at DEBUG.
  EXPECT_EQ(lines.back().level, LOG_DEBUG);
  EXPECT_EQ(lines.back().text.rfind("[PERF      ] Download ", 0), 0u);
  // 5 bytes is the length of "hello".
  EXPECT_NE(lines.back().text.find("b/s : " + server.Url("/page") + "(5 bytes)"), std::string::npos)
      << lines.back().text;
}

TEST_F(CurlLoggerTest, WithoutTheDebugBitThereIsNoTraceEvenAtMessageLevel) {
  CURLLogger request(&log);
  request.SetURL(server.Url("/page").c_str());
  ASSERT_EQ(request.Perform().code, CURLE_OK);  // trace on
  log.Clear();
  // LOG_DEBUG is no longer in the mask. The test expects that dropping it also suppresses the
  // INFORMATION lines, which are written at MESSAGE level.
  log.SetMask(LOG_MESSAGE | LOG_WARNING | LOG_ERROR | LOG_CRITICAL);
  ASSERT_EQ(request.Perform().code, CURLE_OK);  // the same request switches it off
  EXPECT_FALSE(log.Contains("[NETWORK   ]"));
  EXPECT_FALSE(log.Contains("[PERF      ]"));  // written at DEBUG, dropped by the logger
  EXPECT_TRUE(log.Lines().empty());

  // Without a logger nothing is logged and nothing fails.
  CURLLogger silent;
  // A CURLLogger built without a logger must still perform the request normally.
  silent.SetURL(server.Url("/page").c_str());
  EXPECT_EQ(silent.Perform().code, CURLE_OK);
}

TEST_F(CurlLoggerTest, UploadLinesAndTheTwoLinesOfAStringBody) {
  CURLLogger request(&log);
  request.SetURL(server.Url("/page").c_str());
  ASSERT_EQ(request.PerformString("0123456789").code, CURLE_OK);
  std::vector<std::string> perf;
  for (const MemoryLogger::Line &line : log.Lines())
    if (line.text.rfind("[PERF      ]", 0) == 0) perf.push_back(line.text);
  // A string body yields two PERF lines. The first shows -1 before the slash; the second shows the
  // 10 bytes sent. The response "stored" accounts for the 6 bytes after the slash in both.
  ASSERT_EQ(perf.size(), 2u);
  const std::string tail = "b/s : " + server.Url("/page");
  EXPECT_NE(perf[0].find(tail + "(-1 / 6 bytes)"), std::string::npos) << perf[0];
  EXPECT_NE(perf[1].find(tail + "(10 / 6 bytes)"), std::string::npos) << perf[1];
  EXPECT_EQ(perf[1].rfind("[PERF      ] Upload ", 0), 0u);
  EXPECT_NE(perf[1].find("b/s / Download "), std::string::npos);
}

TEST_F(CurlLoggerTest, SizesAbove4GiBArePrintedWhole) {
  CURLLogger request(&log);
  request.SetURL(server.Url("/page").c_str());
  // The body ends early (the read callback aborts), so the transfer fails, but
  // the line still carries the announced size, and 0 for the rest.
  const int64_t size = 5LL * 1024 * 1024 * 1024 + 3;
  CURLResponse failed = request.PerformUpload(
      [](char *, size_t, size_t, void *) -> size_t { return CURL_READFUNC_ABORT; }, nullptr, size);
  EXPECT_EQ(failed.code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_FALSE(failed.error.empty()) << "the error buffer is registered";
  EXPECT_TRUE(log.Contains("[PERF      ] Upload 0b/s / Download 0b/s : " + server.Url("/page") +
                           "(5368709123 / 0 bytes)"))
      << log.Text();

  CURLResponse big;
  big.bodyLength = 6ULL * 1024 * 1024 * 1024;
  big.downloadSpeed = 5e9;
  big.uploadSpeed = 4.5e9;
  // The static writers are used directly here to check that 64-bit sizes (6 GiB = 6442450944, 7
  // GiB = 7516192768) and speeds of 5e9 print as whole integers.
  CURLLogger::WriteDownloadLine(&log, "http://h/x", big);
  CURLLogger::WriteUploadLine(&log, "http://h/x", big, 7LL * 1024 * 1024 * 1024);
  EXPECT_TRUE(log.Contains("[PERF      ] Download 5000000000b/s : http://h/x(6442450944 bytes)"));
  EXPECT_TRUE(log.Contains(
      "[PERF      ] Upload 4500000000b/s / Download 5000000000b/s : http://h/x(7516192768 / 6442450944 bytes)"));
}

TEST_F(CurlLoggerTest, AFailedTransferStillWritesItsLine) {
  // The port is read before Stop, so the URL points at a port on which nothing listens.
  const int port = server.Port();
  server.Stop();
  CURLLogger request(&log);
  request.SetURL(("http://127.0.0.1:" + std::to_string(port) + "/page").c_str());
  CURLResponse response = request.Perform();
  EXPECT_EQ(response.code, CURLE_COULDNT_CONNECT);
  EXPECT_FALSE(response.error.empty());
  // Even a failed connect writes its PERF line, with 0 speed and 0 bytes.
  EXPECT_TRUE(log.Contains("[PERF      ] Download 0b/s : http://127.0.0.1:" + std::to_string(port) +
                           "/page(0 bytes)"));
}

TEST_F(CurlLoggerTest, TheLastURLIsUnescapedAndHasTheQuery) {
  CURLLogger request(&log);
  EXPECT_EQ(request.GetLastURL(), "");
  // The expected last URL shows %41 decoded to 'A', while the parameter's space and '&' stay raw
  // in it.
  request.SetURL(server.Url("/p%41ge").c_str());
  request.SetParam("q", "a b&c");
  request.Perform();
  EXPECT_EQ(request.GetLastURL(), server.Url("/pAge?q=a b&c"));
  // The request itself went out escaped.
  EXPECT_EQ(server.Requests().at(0).query, "q=a%20b%26c");
}

TEST_F(CurlLoggerTest, SecretsNeverReachTheLog) {
  // The redirect puts secrets in the Location query, in the fragment and in two response headers,
  // so incoming headers must be masked as well.
  server.Route("GET", "/login",
               FakeReply::Redirect(302, "/page?code=SECRET_CODE_IN&state=s1#access_token=SECRET_FRAG")
                   .Header("Set-Cookie", "sid=SECRET_COOKIE_IN; HttpOnly")
                   .Header("X-Subject-Token", "SECRET_SUBJECT"));
  CURLLogger request(&log);
  const std::string base = server.Url("/login");
  // An escaped "/" in the password and an "&" in a secret value: masked
  // before they are decoded, so no part of them shows.
  const std::string withUser = "http://bob:SECRET%2FPASSWORD@" + base.substr(7);
  request.SetURL(withUser.c_str());
  request.SetHeader("Authorization", "Bearer SECRET_BEARER");
  request.SetHeader("Cookie", "session=SECRET_COOKIE_OUT");
  request.SetHeader("X-Auth-Token", "SECRET_SWIFT");
  request.SetParam("access_token", "SECRET_TOKEN");
  request.SetParam("client_secret", "SECRET_CLIENT");
  request.SetParam("password", "PW_A&SECRET_B");
  request.SetParam("api_key", "SECRET_KEY");
  request.SetParam("view", "visible-value");
  CURLResponse response = request.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  // Getting "hello" back shows the redirect to /page was followed.
  EXPECT_EQ(response.BodyText(), "hello");
  // The server did get them: they are hidden from the log only.
  EXPECT_EQ(server.Requests().at(0).Header("X-Auth-Token"), "SECRET_SWIFT");

  // The log and the last URL are searched together, so a secret leaking through either one fails
  // the test.
  const std::string text = log.Text() + request.GetLastURL();
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_EQ(text.find("Ym3wIcXPT4GRLX4SQBQMN01CIE"), std::string::npos) << "base64 of bob:SECRET/PASSWORD";
  // A parameter with an unlisted name stays readable, so masking goes by name rather than hiding
  // every value.
  EXPECT_NE(text.find("view=visible-value"), std::string::npos);
  EXPECT_NE(text.find("Authorization: ***"), std::string::npos);
  EXPECT_NE(text.find("Set-Cookie: ***"), std::string::npos);
  EXPECT_NE(text.find("access_token=***"), std::string::npos);
  EXPECT_NE(request.GetLastURL().find("://***@"), std::string::npos) << request.GetLastURL();
  // The whole value "PW_A&SECRET_B" must be masked, including the part after the inner '&'.
  EXPECT_NE(request.GetLastURL().find("password=***"), std::string::npos) << request.GetLastURL();
}

TEST_F(CurlLoggerTest, AHiddenQueryReachesTheServerButNeitherTheTraceNorTheLastURL) {
  CURLLogger request(&log);
  // A link whose query is its credential under a name no mask knows.
  const std::string link = server.Url("/page") + "?tempauth=LINK_SECRET&guid=LINK_PART";
  request.SetURL(link.c_str());
  request.HideQuery(true);
  ASSERT_EQ(request.Perform().code, CURLE_OK);
  EXPECT_EQ(server.Requests().at(0).query, "tempauth=LINK_SECRET&guid=LINK_PART");
  // With HideQuery on, the entire query becomes "***" in the traced request line.
  EXPECT_TRUE(AnyLineStartsWith(log, "[NETWORK   ] [HEADER   <<] GET /page?*** HTTP/1.1\r\n")) << log.Text();
  EXPECT_EQ(request.GetLastURL(), server.Url("/page") + "?***");
  EXPECT_FALSE(log.Contains("LINK_")) << log.Text();

  // Reset (a pooled handle lent again) shows queries again.
  request.Reset();
  request.SetURL(link.c_str());
  ASSERT_EQ(request.Perform().code, CURLE_OK);
  // After Reset the full query shows again, so HideQuery does not outlast Reset.
  EXPECT_EQ(request.GetLastURL(), link);
}

TEST_F(CurlLoggerTest, ProxyCredentialsAreHiddenToo) {
  TestProxy proxy("puser", "SECRET_PROXY");
  CURLLogger request(&log);
  request.SetProxy(LoopbackProxy(4, proxy.Port(), "puser", "SECRET_PROXY"));
  request.SetURL(server.Url("/page").c_str());
  ASSERT_EQ(request.Perform().code, CURLE_OK);
  // This guards against a vacuous pass: the proxy must really have received credentials that the
  // log could leak.
  ASSERT_FALSE(proxy.Authorizations().empty());
  EXPECT_TRUE(log.Contains("Proxy-Authorization: ***"));
  EXPECT_FALSE(log.Contains("cHUtOLS2F8TCCsSPU6EVI7eY"));  // base64 of puser:SECRET_PROXY
  EXPECT_FALSE(log.Contains("SECRET"));
}

TEST_F(CurlLoggerTest, AnFtpPasswordCommandIsNeverLoggedButTheUserIs) {
  CURLLogger request(&log);
  // Writable arrays because DebugCallback takes char *; each call passes sizeof - 1 to drop the
  // NUL.
  char user[] = "USER bob\r\n";
  char pass[] = "PASS SECRET_FTP\r\n";
  char blank[] = "\r\n";
  // The callback is called directly, with no curl handle and the request as its user pointer.
  CURLLogger::DebugCallback(nullptr, CURLINFO_HEADER_OUT, user, sizeof user - 1, &request);
  CURLLogger::DebugCallback(nullptr, CURLINFO_HEADER_OUT, pass, sizeof pass - 1, &request);
  CURLLogger::DebugCallback(nullptr, CURLINFO_HEADER_IN, blank, sizeof blank - 1, &request);
  CURLLogger::DebugCallback(nullptr, CURLINFO_DATA_IN, pass, sizeof pass - 1, &request);
  const std::vector<MemoryLogger::Line> lines = log.Lines();
  // Only the USER line survives. The PASS command, the empty incoming header line and the DATA_IN
  // bytes are all left out.
  ASSERT_EQ(lines.size(), 1u);
  // Outgoing header data is marked "<<", as the GET request line is in the first test.
  EXPECT_EQ(lines[0].text, "[NETWORK   ] [HEADER   <<] USER bob\r\n");
}

}  // namespace
