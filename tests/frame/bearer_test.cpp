// The bearer-header holder: what a sign-in document gives, what it leaves,
// what it puts on a handle, and that the token stays out of the log.
#include <gtest/gtest.h>

#include "common/json_object.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/curl_queue.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/memory_logger.h"

namespace {

// Each document is loaded into a fresh holder that already carries the token "old", so a document
// that yields no token leaves "Bearer old". Only a string under exactly "access_token" inside a
// "results" object replaces it. An empty string still counts, giving "Bearer " with nothing after.
TEST(Bearer, OnlyATextAccessTokenOfResultsBecomesTheHeader) {
  struct Case {
    const char *document;
    const char *header;  // after loading into a holder that held "Bearer old"
  } cases[] = {
      {"{\"results\":{\"access_token\":\"abc.def\",\"expires_in\":3600,\"token_type\":\"bearer\"}}",
       "Bearer abc.def"},
      {"{\"results\":{\"access_token\":\"\"}}", "Bearer "},
      {"{\"results\":{}}", "Bearer old"},
      {"{\"args\":{\"access_token\":\"x\"}}", "Bearer old"},
      {"{\"results\":{\"Access_Token\":\"x\"}}", "Bearer old"},
      {"{\"results\":{\"access_token\":42}}", "Bearer old"},
      {"{\"results\":\"access_token\"}", "Bearer old"},
      {"[1]", "Bearer old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.document);
    // A new holder for every case, so no case's token can carry into the next.
    CURLAuth holder(JsonObject("{\"results\":{\"access_token\":\"old\"}}"));
    const JsonObject document(c.document);
    holder.Load(document);
    EXPECT_EQ(holder.Authorization(), c.header);
    // Comparing against a freshly parsed copy checks that Load only read the document.
    EXPECT_EQ(document.ToString(), JsonObject(c.document).ToString()) << "loading changed the document";
  }
  // A document with no results is expected to leave the holder with no authorization at all.
  CURLAuth empty(JsonObject("{}"));
  EXPECT_FALSE(empty.HasAuthorization());
}

// Apply is expected to overwrite the handle's own Authorization header and api_key parameter while
// leaving unrelated headers as they were; a null handle must be tolerated.
TEST(Bearer, ApplyReplacesTheHandlesHeaderAndAddsParameters) {
  CURLAuth holder(JsonObject("{\"results\":{\"access_token\":\"new\"}}"));
  holder.SetParam("api_key", "k");
  auto handle = std::make_shared<CloudCURL>();
  handle->SetHeader("Authorization", "Bearer stale");
  handle->SetHeader("X-Other", "kept");
  handle->SetParam("api_key", "old");
  holder.Apply(handle);
  EXPECT_EQ(handle->GetHeaders().at("Authorization"), "Bearer new");
  EXPECT_EQ(handle->GetHeaders().at("X-Other"), "kept");
  EXPECT_EQ(handle->GetParams().at("api_key"), "k");
  holder.Apply(static_cast<CURLImpl *>(nullptr));  // ignored
}

TEST(Bearer, TheTokenIsSentButNeverLogged) {
  FakeHttpServer server;
  server.Route("GET", "/me", FakeReply::Text(401, "no"));
  MemoryLogger log;  // every level, the trace included
  // The memory logger is installed before the pool and request exist, so everything they trace is
  // captured.
  SetFrameLogger(&log);
  CURLQueue<CloudCURL> pool;
  // Both the bearer token and the store header contain "SECRET", so one search of the whole log
  // catches either one leaking.
  CURLAuth holder(JsonObject("{\"results\":{\"access_token\":\"tok-SECRET-123\"}}"));
  {
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL(server.Url("/me").c_str());
    lease->SetHeader("X-Auth-Token", "store-SECRET-456");
    holder.Apply(lease.Handle());
    lease->Perform();
  }
  // The lease's scope has already closed, so the logger is detached only after the request is
  // done.
  SetFrameLogger(nullptr);
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Bearer tok-SECRET-123");
  EXPECT_EQ(server.Requests().back().Header("X-Auth-Token"), "store-SECRET-456");
  // Finding the header trace line proves tracing ran, so the missing token is not just an empty
  // log.
  EXPECT_TRUE(log.Contains("[HEADER   <<] GET /me")) << "the trace ran";
  EXPECT_FALSE(log.Contains("SECRET")) << log.Text();
}

}  // namespace
