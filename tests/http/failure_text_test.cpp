// The text a failed request gives the user: status and reason phrase with the
// service's own message, libcurl's text for a transport failure, secrets
// masked, one line of bounded length; and the thread's pending text handed to
// an operation's caller once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/http/curl_response.h"
#include "common/http/failure_text.h"

namespace {

CURLResponse Reply(int status, const std::string &header, const std::string &body) {
  CURLResponse r;
  r.status = status;
  r.header.reset(static_cast<char *>(std::calloc(header.size() + 1, 1)), std::free);
  std::memcpy(r.header.get(), header.data(), header.size());
  r.headerLength = header.size();
  if (!body.empty()) {
    r.body.reset(static_cast<char *>(std::malloc(body.size())), std::free);
    std::memcpy(r.body.get(), body.data(), body.size());
    r.bodyLength = body.size();
  }
  return r;
}

TEST(FailureText, StatusReasonAndTheServicesMessage) {
  struct Case {
    int status;
    std::string header, body, text;
  } cases[] = {
      {401, "HTTP/1.1 401 Unauthorized\r\n\r\n", "", "401 Unauthorized"},
      {403, "HTTP/1.1 403 Forbidden\r\n\r\n", "{\"message\":\"Storage quota exceeded\"}",
       "403 Forbidden: Storage quota exceeded"},
      {400, "HTTP/1.1 400 Bad Request\r\n\r\n",
       "{\"error\":\"invalid_grant\",\"error_description\":\"Token expired\"}",
       "400 Bad Request: Token expired"},
      {409, "HTTP/1.1 409 Conflict\r\n\r\n", "{\"error\":{\"code\":\"nameAlreadyExists\",\"message\":\"Name taken\"}}",
       "409 Conflict: Name taken"},
      // HTTP/2 carries no reason phrase: the standard one is used.
      {429, "HTTP/2 429\r\n\r\n", "{\"error\":\"rate limited\"}", "429 Too Many Requests: rate limited"},
      // The last status line counts (after a redirect or 100 Continue).
      {503, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Service Unavailable\r\n\r\n", "<html>busy</html>",
       "503 Service Unavailable"},
      {418, "", "not json", "418 I'm a teapot"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.text, FailureText(Reply(c.status, c.header, c.body))) << c.text;
}

// A status is never shown as a number alone: the reply's own phrase, else
// the registered one, else the name of the status's class.
TEST(FailureText, EveryStatusIsToldInWords) {
  struct Case {
    int status;
    std::string header, text;
  } cases[] = {
      {302, "", "302 Found"},
      {307, "", "307 Temporary Redirect"},
      {308, "", "308 Permanent Redirect"},
      {410, "", "410 Gone"},
      {422, "", "422 Unprocessable Content"},
      {507, "", "507 Insufficient Storage"},
      {499, "", "499 Client Error"},
      {599, "", "599 Server Error"},
      {399, "", "399 Redirection"},
      {600, "", "600 (not an HTTP status)"},
      // The server's own phrase wins; one of blanks is none.
      {410, "HTTP/1.1 410 Gone Away\r\n\r\n", "410 Gone Away"},
      {302, "HTTP/1.1 302 Moved Elsewhere\r\nLocation: /x\r\n\r\n", "302 Moved Elsewhere"},
      {404, "HTTP/1.1 404 \r\n\r\n", "404 Not Found"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.text, FailureText(Reply(c.status, c.header, ""))) << c.status;
  EXPECT_EQ("451 Unavailable For Legal Reasons", StatusFailureText(451, "", ""));
}

// The phrase is that of the last status line, a line that begins with
// "HTTP/": a header holding "HTTP/" (a proxy's Via) is none, and after a
// redirect or an interim reply the final status line wins.
TEST(FailureText, TheReasonPhraseIsTheLastStatusLines) {
  struct Case {
    const char *name;
    std::string header, phrase;
  } cases[] = {
      {"a proxy's Via after the status line",
       "HTTP/1.1 404 Not Found\r\nVia: HTTP/1.1 edge-cache (squid/4.13)\r\n\r\n", "Not Found"},
      {"a header naming another reply's status",
       "HTTP/1.1 502 Bad Gateway\r\nX-Upstream-Status: HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
       "Bad Gateway"},
      {"a redirect, then the final reply behind a proxy",
       "HTTP/1.1 302 Found\r\nLocation: /b\r\nVia: HTTP/1.1 edge\r\n\r\n"
       "HTTP/1.1 403 Forbidden\r\nVia: HTTP/1.1 edge (squid/4.13)\r\n\r\n",
       "Forbidden"},
      {"100 Continue, then the final reply", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 409 Conflict\r\n\r\n",
       "Conflict"},
      {"line ends of LF alone",
       "HTTP/1.1 301 Moved\nLocation: /b\n\nHTTP/1.1 410 Gone Away\nVia: HTTP/1.0 cache\n\n", "Gone Away"},
      {"a status line without a phrase", "HTTP/2 429\r\nvia: HTTP/2 edge (cache)\r\n\r\n", ""},
      {"a status line whose phrase is cut off", "HTTP/1.1 500", ""},
      {"no status line at all", "Via: HTTP/1.1 edge-cache (squid/4.13)\r\n\r\n", ""},
      {"no header text", "", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(c.phrase, ReplyReasonPhrase(Reply(400, c.header, ""))) << c.name;
  EXPECT_EQ("404 Not Found",
            FailureText(Reply(404, "HTTP/1.1 404 Not Found\r\nVia: HTTP/1.1 edge-cache (squid/4.13)\r\n\r\n", "")));
  EXPECT_EQ("429 Too Many Requests: slow down",
            FailureText(Reply(429, "HTTP/2 429\r\nvia: HTTP/2 edge (cache)\r\n\r\n", "{\"message\":\"slow down\"}")));
}

TEST(FailureText, SecretsMaskedOneLineAndBounded) {
  const std::string text = FailureText(Reply(
      401, "HTTP/1.1 401 Unauthorized\r\n\r\n",
      "{\"message\":\"bad link https://h/x?access_token=abc123&x=1\\nsecond line\"}"));
  EXPECT_EQ(text.find("abc123"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  const std::string longText = FailureText(
      Reply(500, "HTTP/1.1 500 Internal Server Error\r\n\r\n",
            "{\"message\":\"" + std::string(2000, 'x') + "\"}"));
  EXPECT_LE(longText.size(), kFailureTextLimit);
  EXPECT_EQ(longText.compare(0, 27, "500 Internal Server Error: "), 0);
  // A cut never splits a character.
  std::string accents;
  for (int i = 0; i < 20; ++i) accents += "\xc3\xa9";
  const std::string wide =
      FailureText(Reply(500, "", "{\"message\":\"" + std::string(269, 'a') + accents + "\"}"));
  ASSERT_GE(wide.size(), 4u);
  const unsigned char beforeDots = static_cast<unsigned char>(wide[wide.size() - 4]);
  EXPECT_FALSE(beforeDots == 0xC3) << "a character cut in two";
  CURLResponse transport;
  transport.code = CURLE_COULDNT_RESOLVE_HOST;
  transport.error = "Could not resolve host: nowhere.invalid";
  EXPECT_EQ("Could not resolve host: nowhere.invalid", FailureText(transport));
  transport.error.clear();
  EXPECT_EQ(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST), FailureText(transport));
}

// An error body of 1 MiB (a message full of header names) is told in time
// and bounded; a secret where the shown text is cut leaves no part of
// itself in the clear.
TEST(FailureText, AHugeErrorBodyIsToldInTimeWithItsSecretsMasked) {
  std::string message;
  while (message.size() < (1u << 20)) message += "a Cookie: \\\"x\\\" ";
  const std::string token = "eyJhbGciOiJIUzI1NiJ9" + std::string(400, 'Q');
  // Each secret starts before the cut and ends after it.
  const std::string inHeader = std::string(kFailureTextLimit - 80, '.') + " Authorization: Bearer " + token;
  const std::string inAddress = std::string(kFailureTextLimit - 60, '.') + " https://bob:" + token + "@host/p";
  for (const std::string &text : {message, inHeader, inAddress}) {
    const auto start = std::chrono::steady_clock::now();
    const std::string shown = StatusFailureText(500, "", "{\"message\":\"" + text + "\"}");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_LE(shown.size(), kFailureTextLimit);
    EXPECT_EQ(shown.compare(0, 27, "500 Internal Server Error: "), 0) << shown;
    EXPECT_EQ(shown.find("eyJ"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\"x\""), std::string::npos) << shown;
  }
}

TEST(FailureText, PendingTextGoesToTheFailedOperationOnce) {
  char *extra = nullptr;
  // A success takes no text, and leaves none for later.
  EXPECT_EQ(0, WithFailureText(&extra, [] {
              NoteFailureText("403 Forbidden");
              return 0;
            }));
  EXPECT_EQ(extra, nullptr);
  EXPECT_EQ(1, FillFailureText(1, &extra));
  EXPECT_EQ(extra, nullptr);
  // A failure takes it; an exception is a failure too.
  EXPECT_EQ(22, WithFailureText(&extra, []() -> int {
              NoteFailureText("550 Permission denied");
              throw ACCESS_DENIED;
            }));
  ASSERT_NE(extra, nullptr);
  EXPECT_STREQ(extra, "550 Permission denied");
  std::free(extra);
  extra = nullptr;
  // A text of its own wins; an earlier operation's text is never taken.
  NoteFailureText("stale");
  EXPECT_EQ(1, WithFailureText(&extra, [] { return 1; }));
  EXPECT_EQ(extra, nullptr);
}

}  // namespace
