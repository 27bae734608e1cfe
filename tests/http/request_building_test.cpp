// How CURLImpl builds a request: query after "?" or "&", the query as a POST
// body, headers in name order, forms, methods, and Reset.
#include <gtest/gtest.h>

#include "common/http/curl_impl.h"
#include "tests/http/http_test_support.h"
#include "tests/kit/fakehttp/fake_http_server.h"

namespace {

// Every method and path answers 200 "ok", so each test looks only at what the server recorded; the
// request handle is shared across a test's steps.
class RequestBuilding : public ::testing::Test {
 protected:
  void SetUp() override {
    server.RoutePrefix("*", "/", [](const FakeRequest &) { return FakeReply::Text(200, "ok"); });
  }
  FakeHttpServer server;
  CURLImpl request;
};

TEST_F(RequestBuilding, QueryGoesAfterQuestionMarkOrAmpersandWithValuesEscaped) {
  struct Case {
    const char *path;
    bool withParams;
    const char *expectedQuery;
  } cases[] = {
      {"/list", true, "a=1&b=x%20y%26z%3D"},
      {"/list?k=v", true, "k=v&a=1&b=x%20y%26z%3D"},
      {"/list", false, ""},
      {"/list?k=v", false, "k=v"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // The recorded requests are cleared so that Requests()[0] is always this case's request.
    server.ClearRequests();
    // Without Reset, the parameters set in an earlier case would still be sent with the rows that
    // expect none.
    request.Reset();
    request.SetURL(server.Url(c.path).c_str());
    if (c.withParams) {
      request.SetParam("b", "x y&z=");  // set first, sent second: names are sorted
      // A numeric value is accepted and sent as its text, "1".
      request.SetParam("a", 1);
    }
    CURLResponse response = request.Perform();
    ASSERT_EQ(response.code, CURLE_OK) << response.error;
    ASSERT_EQ(server.RequestCount(), 1u);
    const FakeRequest sent = server.Requests()[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/list");
    EXPECT_EQ(sent.query, c.expectedQuery);
    EXPECT_EQ(sent.body, "");
  }
}

// With no read callback, PerformUpload posts the parameters as a form-encoded body and sends no
// query.
TEST_F(RequestBuilding, WithoutReadCallbackTheEscapedQueryIsTheFormEncodedBody) {
  request.SetURL(server.Url("/token").c_str());
  request.SetParam("grant_type", "authorization_code");
  // This value holds ':', '/', '?', '=' and a space, all of which must be escaped in the body.
  request.SetParam("redirect_uri", "http://127.0.0.1:9/cb?x=1 2");
  CURLResponse response = request.PerformUpload(nullptr, nullptr);
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  const FakeRequest sent = server.Requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "");
  EXPECT_EQ(sent.body, "grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcb%3Fx%3D1%202");
  EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
  // Decoding the sent body gives back the original value, so the escaping is complete and can be
  // reversed.
  EXPECT_EQ(FakeRequest::ParseForm(sent.body).at("redirect_uri"), "http://127.0.0.1:9/cb?x=1 2");
}

TEST_F(RequestBuilding, HeadersAreSentAsTextAndAnEmptyValueSuppressesLibcurlsOwn) {
  request.SetURL(server.Url("/h").c_str());
  // An integer header value goes on the wire as its decimal text.
  request.SetHeader("X-Count", 42);
  request.SetHeader("X-Name", std::string("first"));
  // Setting the same name again replaces the value rather than adding a second header.
  request.SetHeader("X-Name", "second");  // replaces
  // An empty value stays in the header list, as the count of three below shows, but keeps libcurl
  // from sending its own Accept header.
  request.SetHeader("Accept", "");
  CURLResponse response = request.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  const FakeRequest sent = server.Requests().at(0);
  EXPECT_EQ(sent.Header("X-Count"), "42");
  EXPECT_EQ(sent.Header("X-Name"), "second");
  EXPECT_FALSE(sent.HasHeader("Accept"));
  // The User-Agent is supplied by the handle itself, since the test never sets one.
  EXPECT_EQ(sent.Header("User-Agent"), "Tarvok(gzip)");
  // The three entries are X-Count, X-Name (once, after the replacement) and the empty Accept.
  EXPECT_EQ(request.GetHeaders().size(), 3u);
}

TEST_F(RequestBuilding, DeleteIsSentWithoutBody) {
  request.SetURL(server.Url("/items/7").c_str());
  request.SetMethod("DELETE");
  CURLResponse response = request.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  const FakeRequest sent = server.Requests().at(0);
  EXPECT_EQ(sent.method, "DELETE");
  EXPECT_EQ(sent.body, "");
  EXPECT_FALSE(sent.HasHeader("Transfer-Encoding"));
  // Either no Content-Length or one of "0" is accepted; what matters is that no body and no
  // chunked encoding go out with the DELETE.
  EXPECT_TRUE(sent.Header("Content-Length").empty() || sent.Header("Content-Length") == "0");
}

TEST_F(RequestBuilding, AFormIsTheBodyEvenWithParametersWhichThenGoOnTheURL) {
  request.SetURL(server.Url("/upload").c_str());
  request.SetParam("overwrite", "true");
  // The form is made on the request's handle and then filled through libcurl's mime API before
  // SetForm attaches it.
  curl_mime *form = request.NewForm();
  curl_mimepart *part = curl_mime_addpart(form);
  curl_mime_name(part, "file");
  curl_mime_filename(part, "a.txt");
  curl_mime_data(part, "file content", CURL_ZERO_TERMINATED);
  request.SetForm(form);
  // With a form attached, the form is the body, so the parameter moves to the URL query instead.
  CURLResponse response = request.PerformUpload(nullptr, nullptr);
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  const FakeRequest sent = server.Requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "overwrite=true");
  // Only the prefix is checked, because the boundary text changes from one request to the next.
  EXPECT_EQ(sent.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_NE(sent.body.find("name=\"file\"; filename=\"a.txt\""), std::string::npos);
  EXPECT_NE(sent.body.find("file content"), std::string::npos);
}

TEST_F(RequestBuilding, ResetAfterAFormAndACustomMethodGivesAPlainGet) {
  request.SetURL(server.Url("/upload").c_str());
  request.SetMethod("PUT");
  request.SetHeader("X-Secret-Extra", "1");
  request.SetParam("p", "1");
  curl_mime *form = request.NewForm();
  curl_mimepart *part = curl_mime_addpart(form);
  curl_mime_name(part, "f");
  curl_mime_data(part, "data", CURL_ZERO_TERMINATED);
  request.SetForm(form);
  // The first upload must succeed, so that the checks after it are about Reset alone.
  ASSERT_EQ(request.PerformUpload(nullptr, nullptr).code, CURLE_OK);

  // Reset clears the URL, the method and the parameters, and as the request below shows also the
  // extra header and the form.
  request.Reset();
  EXPECT_EQ(request.GetURL(), "");
  EXPECT_EQ(request.GetMethod(), "");
  EXPECT_TRUE(request.GetParams().empty());
  request.SetURL(server.Url("/next").c_str());
  CURLResponse response = request.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.BodyText(), "ok");
  // Index 1, because index 0 is the PUT with the form.
  const FakeRequest sent = server.Requests().at(1);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.path, "/next");
  EXPECT_EQ(sent.query, "");
  EXPECT_EQ(sent.body, "");
  EXPECT_FALSE(sent.HasHeader("X-Secret-Extra"));
  // No Content-Type shows that the form did not outlive Reset.
  EXPECT_FALSE(sent.HasHeader("Content-Type"));
}

TEST_F(RequestBuilding, ALaterUploadNeverSendsTheFormFieldsOfAnEarlierOne) {
  request.SetURL(server.Url("/a").c_str());
  request.SetParam("first", "one");
  // The first upload has no callback, so its parameter is sent as the form body "first=one".
  ASSERT_EQ(request.PerformUpload(nullptr, nullptr).code, CURLE_OK);
  // Same object, no Reset: new parameters, then a text body.
  request.SetParam("second", "two");
  // A string body pushes the parameters, now both of them, onto the query instead of the body.
  ASSERT_EQ(request.PerformString("text body").code, CURLE_OK);
  std::string payload = "read callback body";
  MemorySource source{payload.data(), 0, payload.size()};
  // Size -1 means unknown; the body is whatever the callback reads, with none of the parameters
  // mixed in.
  ASSERT_EQ(request.PerformUpload(CURLImpl::ReadFromMemory, &source, -1).code, CURLE_OK);

  const std::vector<FakeRequest> sent = server.Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body, "first=one");
  EXPECT_EQ(sent[1].body, "text body");
  EXPECT_EQ(sent[1].query, "first=one&second=two");
  EXPECT_EQ(sent[2].body, "read callback body");
}

TEST_F(RequestBuilding, AnEmptyStringIsAnEmptyBodyOfLengthZero) {
  request.SetURL(server.Url("/empty").c_str());
  // Even an empty string is sent as a POST, with an explicit Content-Length of 0.
  CURLResponse response = request.PerformString("");
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  const FakeRequest sent = server.Requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "");
  EXPECT_EQ(sent.Header("Content-Length"), "0");
}

TEST_F(RequestBuilding, EscapeAndUnescape) {
  // The unreserved characters '~', '_', '.' and '-' are kept, while 'é' is escaped as its two
  // UTF-8 bytes, %C3%A9.
  EXPECT_EQ(request.Escape("a b/c~d_e.f-g&é"), "a%20b%2Fc~d_e.f-g%26%C3%A9");
  EXPECT_EQ(request.Unescape("a%20b%2Fc%C3%A9"), "a b/cé");
  // Unescaping stops at a decoded NUL byte, so everything after %00 is lost.
  EXPECT_EQ(request.Unescape("cut%00here"), "cut");
}

}  // namespace
