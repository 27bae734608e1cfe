// The main program links qfagent_main: its requests say "quillfern(gzip)".
#include <gtest/gtest.h>

#include "common/http/curl_impl.h"
#include "tests/kit/fakehttp/fake_http_server.h"

TEST(UserAgent, TheMainProgramsAgent) {
  FakeHttpServer server;
  server.Route("GET", "/", FakeReply::Text(200, "ok"));
  CURLImpl request;
  request.SetURL(server.Url("/").c_str());
  ASSERT_EQ(request.Perform().code, CURLE_OK);
  EXPECT_EQ(server.Requests().at(0).Header("User-Agent"), "quillfern(gzip)");
}
