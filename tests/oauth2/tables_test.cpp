// The sign-in object's tables as callers see them: Save, Load, the result
// buffers and which address a token request takes.
#include <gtest/gtest.h>

#include <cstring>

#include "oauth2/oauth2_impl.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/oauth2/auth_test_support.h"

TEST(AuthTables, SaveKeepsOnlyTheClientIdOfTheArgumentsAndEveryResult) {
  auto auth = Make<OAuth2Impl>("");
  // An empty table is saved as null rather than an empty object, and the saved text ends with a
  // newline.
  EXPECT_EQ(auth->Save(), "{\"args\":null,\"results\":null}\n");
  auth->SetArg("client_secret", "s3cret");
  auth->SetArg("redirect_uri", "http://localhost:27001");
  // The secret and redirect_uri are not written, so with no client_id the args table still saves
  // as null.
  EXPECT_EQ(auth->Save(), "{\"args\":null,\"results\":null}\n");
  auth->SetArg("client_id", "id-1");
  auth->SetResult("refresh_token", "rt");
  auth->SetResult("access_token", "at");
  // Results come out in key order, access_token before refresh_token, although they were set the
  // other way round.
  EXPECT_EQ(auth->Save(),
            "{\"args\":{\"client_id\":\"id-1\"},\"results\":{\"access_token\":\"at\","
            "\"refresh_token\":\"rt\"}}\n");
}

TEST(AuthTables, LoadReplacesTablesAndTurnsValuesIntoText) {
  auto auth = Make<OAuth2Impl>("");
  auth->SetArg("old", "gone");
  ASSERT_TRUE(auth->Load("{\"args\":{\"width\":400,\"flag\":true,\"none\":null,\"t\":\"x\"},"
                         "\"results\":{\"expires_in\":3600},\"protocol\":\"ignored\"}"));
  // Load turns numbers and booleans into their text and null into an empty string; "old" is gone
  // because the args table is replaced whole, and the unknown "protocol" member is passed over.
  const OAuth2Impl::Table expected{{"flag", "true"}, {"none", ""}, {"t", "x"}, {"width", "400"}};
  EXPECT_EQ(auth->Args(), expected);
  EXPECT_EQ(Result(*auth, "expires_in"), "3600");
  // A member given as null empties that table, while an absent "args" member leaves the args
  // loaded before.
  ASSERT_TRUE(auth->Load("{\"results\":null}"));
  EXPECT_EQ(Result(*auth, "expires_in"), "<absent>");
  // A null text counts as success and changes neither table.
  EXPECT_TRUE(auth->Load(nullptr));
  EXPECT_EQ(auth->Args(), expected);
}

TEST(AuthTables, LoadRefusesWrongShapesAndKeepsTheTablesReadBefore) {
  const struct {
    const char *json;
    bool argsLoaded;  // "args" comes before the bad member
  } cases[] = {
      {"not json", false},
      {"[1,2]", false},
      {"{\"args\":\"text\"}", false},
      {"{\"args\":{\"a\":{\"nested\":1}}}", false},
      {"{\"args\":{\"a\":\"1\"},\"results\":[1]}", true},
      {"{\"args\":{\"a\":\"1\"},\"headers\":{\"h\":[1]}}", true},
  };
  // Every case fails, but members read before the bad one stay loaded: a bad "results" leaves the
  // earlier results, and args parsed first are kept.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    auto auth = Make<OAuth2Impl>("");
    auth->SetArg("before", "1");
    auth->SetResult("kept", "yes");
    EXPECT_FALSE(auth->Load(c.json));
    EXPECT_EQ(auth->Args().count("a"), c.argsLoaded ? 1u : 0u);
    EXPECT_EQ(Result(*auth, "kept"), "yes");
  }
}

TEST(AuthTables, ResultBuffersMustHoldTheValueAndItsZero) {
  auto auth = Make<OAuth2Impl>("");
  auth->SetResult("token", "abcd");
  char buf[8];
  memset(buf, 'x', sizeof buf);
  // "abcd" needs five bytes with its terminating zero, so four is one short.
  int len = 4;  // the value, but no room for its zero
  EXPECT_FALSE(auth->GetValue("token", buf, &len));
  // 3 reports a buffer too small; neither len nor the buffer is written, as the next checks show.
  EXPECT_EQ(auth->GetResult("token", buf, &len), 3);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(buf[0], 'x');
  // 7006 reports a missing name, again without touching len or the buffer.
  EXPECT_EQ(auth->GetResult("absent", buf, &len), 7006);
  EXPECT_FALSE(auth->GetValue("absent", buf, &len));
  EXPECT_EQ(len, 4);
  EXPECT_EQ(buf[0], 'x');
  len = 5;
  ASSERT_TRUE(auth->GetValue("token", buf, &len));
  // On success len is the value's length without the zero.
  EXPECT_EQ(len, 4);
  EXPECT_STREQ(buf, "abcd");
  len = 5;
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(auth->GetResult("token", buf, &len), 0);
  EXPECT_STREQ(buf, "abcd");
}

TEST(AuthTables, TokenRequestsGoToTheTokenUrlOrElseTheBaseUrl) {
  FakeHttpServer server;
  server.RoutePrefix("POST", "/", [](const FakeRequest &) {
    return FakeReply::Json(200, "{\"access_token\":\"a\",\"token_type\":\"Bearer\"}");
  });
  const struct {
    const char *name;  // the object's base URL, after the server's address
    int kind;          // SetURL kind, 0 for none
    const char *url;
    const char *expected;
  } cases[] = {
      {"", 0, "", "/token"},
      {"/base/", 0, "", "/base/token"},
      {"/base", 5, "/elsewhere", "/base/token"},  // kinds outside 1-4 change nothing
      {"/base", 0, "/elsewhere", "/base/token"},
      {"/base", 1, "/elsewhere", "/base/token"},  // kind 1 is the authorise page
      {"/base", 2, "/custom", "/custom"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    // Requests are cleared each round so the count of one belongs to this case alone.
    server.ClearRequests();
    auto auth = Make<OAuth2Impl>(server.Url(c.name).c_str());
    auth->SetURL(c.kind, server.Url(c.url).c_str());
    // A refresh_token arg is what lets Refresh send a request at all.
    auth->SetArg("refresh_token", "rt");
    EXPECT_TRUE(auth->Refresh());
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].path, c.expected);
  }
}

TEST(AuthTables, ReleaseOfAnObjectThatNeverSignedInReturnsAtOnce) {
  // Created with new and released through the interface pointer rather than through Make.
  IOAuth2_V2 *auth = new OAuth2Impl("");
  auth->Release();  // nothing to wait for; a hang would time the test out
}
