// What a failed request leaves in the log, through a real request to the
// fake server.
#include <gtest/gtest.h>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/http/hide_secrets.h"
#include "common/utf8_text.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/memory_logger.h"

namespace {

// An error body longer than the log takes is cut; a secret that stands
// across the cut shows no part of itself in the line the log file gets
// (which masks what it is given).
TEST(RequestOutcome, AnErrorBodyCutForTheLogShowsNoPartOfASecret) {
  MemoryLogger log;
  SetFrameLogger(&log);
  FakeHttpServer server;
  const std::string secret = "S3CR3T" + std::string(200, 'q');
  const std::string filler(4096 - 40, '.');
  struct Row {
    const char *name;
    std::string body;
  } rows[] = {
      {"user info of an address", filler + " see https://bob:" + secret + "@host/p"},
      {"a form pair named by an everyday word", filler + " body: key=" + secret + "&name=a"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    log.Clear();
    server.Route("GET", "/fail", FakeReply::Text(500, row.body));
    CloudCURL request;
    request.SetURL(server.Url("/fail").c_str());
    const CURLResponse response = request.Perform();
    NoteFailureText(std::string());
    EXPECT_EQ(FAILED, RequestOutcome("Test::Op", request, response));
    ASSERT_TRUE(log.Contains("[PROTOCOL  ] Test::Op failed(500) : ")) << log.Text();
    EXPECT_EQ(HideSecrets(log.Text()).find("S3CR"), std::string::npos) << log.Text();
  }
  NoteFailureText(std::string());
  SetFrameLogger(nullptr);
}

TEST(RequestOutcome, ABodyCutForTheLogEndsBetweenCharacters) {
  FakeHttpServer server;
  // "\xc3\xa9" (e acute) straddles the 4096th byte.
  server.Route("GET", "/fail", FakeReply::Text(500, std::string(4095, 'a') + "\xc3\xa9 and more"));
  CloudCURL request;
  request.SetURL(server.Url("/fail").c_str());
  const CURLResponse response = request.Perform();
  const std::string shown = BodyForLog(response);
  EXPECT_EQ(std::string(4095, 'a'), shown);
  EXPECT_TRUE(IsValidUtf8(shown));
}

}  // namespace
