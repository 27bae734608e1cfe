// The OAuth 2.0 sign-in end to end: headless browser, fake provider, account
// site pages, redirect listener, code exchange.
#include <gtest/gtest.h>

#include <regex>

#include "oauth2/oauth2_impl.h"
#include "tests/oauth2/auth_test_support.h"

namespace {

using OAuth2Flow = SignInPeers;

}  // namespace

TEST_F(OAuth2Flow, CodeIsExchangedForTokensThatTheProviderAccepts) {
  RecordingCallback callback;
  auto auth = Started(callback);
  ASSERT_EQ(callback.Wait(), 0);

  const std::string access = Result(*auth, "access_token");
  EXPECT_TRUE(provider.IsCurrentToken(access));
  EXPECT_EQ(Result(*auth, "token_type"), "Bearer");
  EXPECT_EQ(Result(*auth, "expires_in"), "3600");
  EXPECT_NE(Result(*auth, "refresh_token"), "<absent>");
  EXPECT_EQ(Result(*auth, "code"), "<absent>");  // the redirect's pairs are gone

  // The authorise page got no secret but a random state and the listener's
  // address; the token request got the secret.
  const auto authorize = provider.AuthorizeRequests();
  ASSERT_EQ(authorize.size(), 1u);
  const auto query = authorize[0].QueryParams();
  EXPECT_EQ(query.count("client_secret"), 0u);
  EXPECT_TRUE(std::regex_match(query.at("state"), std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(std::regex_match(query.at("redirect_uri"), std::regex("http://localhost:[0-9]+")));
  const auto calls = provider.TokenCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].grantType, "authorization_code");
  EXPECT_EQ(calls[0].fields.at("client_secret"), provider.ClientSecret());
  EXPECT_EQ(calls[0].fields.at("type"), "pellmoor");

  // The window showed the waiting page with the same pairs. (Whether the
  // browser still reaches the completion page depends on how soon the window
  // closes: the listener's answer itself is checked in the listener tests.)
  const auto pending = account.Http().Requests("GET", "/auth_pending/");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].QueryParams().count("client_secret"), 0u);
  EXPECT_EQ(pending[0].QueryParams().at("state"), query.at("state"));

  const std::string saved = auth->Save();
  EXPECT_NE(saved.find("\"args\":{\"client_id\":\"fake-client\"}"), std::string::npos);
  EXPECT_NE(saved.find("\"access_token\":\"" + access + "\""), std::string::npos);
  EXPECT_EQ(saved.find(provider.ClientSecret()), std::string::npos);
  EXPECT_EQ(callback.Calls(), 1);
}

TEST_F(OAuth2Flow, EveryWayASignInGoesWrongEndsInAuthFailed) {
  const struct {
    const char *what;
    FakeOAuthProvider::AuthorizeMode mode;
    int tokenStatus;         // 0: the endpoint answers normally
    const char *tokenBody;   // scripted 200 answer, or null
    const char *logLine;     // expected in the log, or null
  } cases[] = {
      {"the user refuses", FakeOAuthProvider::AuthorizeMode::Deny, 0, nullptr, nullptr},
      {"a redirect with another state", FakeOAuthProvider::AuthorizeMode::WrongState, 0, nullptr,
       nullptr},
      {"the window is closed on the consent page", FakeOAuthProvider::AuthorizeMode::Page, 0,
       nullptr, nullptr},
      {"the token endpoint fails", FakeOAuthProvider::AuthorizeMode::Redirect, 503, nullptr,
       "[AUTH      ] OAuth2Impl::GetAccessToken failed(HTTP 503) : "},
      {"the answer is no JSON", FakeOAuthProvider::AuthorizeMode::Redirect, 0, "<html>", nullptr},
      {"the answer has no token_type", FakeOAuthProvider::AuthorizeMode::Redirect, 0,
       "{\"access_token\":\"a\"}", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    provider.SetAuthorizeMode(c.mode);
    if (c.tokenStatus) provider.FailToken(c.tokenStatus);
    if (c.tokenBody) provider.AnswerTokenWith(c.tokenBody);
    RecordingCallback callback;
    auto auth = Started(callback);
    EXPECT_EQ(callback.Wait(), 7003);
    auth.reset();
    EXPECT_EQ(callback.Calls(), 1);
    if (c.logLine) {
      EXPECT_TRUE(log.Contains(c.logLine)) << log.Text();
    }
  }
}

TEST_F(OAuth2Flow, ARedirectWithAnotherStateLeavesNoResults) {
  provider.SetAuthorizeMode(FakeOAuthProvider::AuthorizeMode::WrongState);
  RecordingCallback callback;
  auto auth = Started(callback);
  EXPECT_EQ(callback.Wait(), 7003);
  EXPECT_FALSE(auth->IsAuthorized());
  EXPECT_TRUE(provider.TokenCalls().empty());
  EXPECT_TRUE(site.CompletionRequests().empty());
}

TEST_F(OAuth2Flow, ReleaseDuringASignInClosesTheWindowAndReportsOnce) {
  // The provider's page never finishes loading: only the release ends it.
  FakeReply stalled = FakeReply::Text(200, std::string(4096, 'x'));
  stalled.stallAfter = 0;
  provider.Http().Route("GET", "/oauth/", stalled);
  RecordingCallback callback;
  auto auth = Started(callback);
  ASSERT_TRUE(provider.Http().WaitForRequests(2, 30000));  // pending page, authorise page
  auth.reset();
  EXPECT_EQ(callback.Calls(), 1);
  EXPECT_EQ(callback.Wait(), 7003);
}

TEST_F(OAuth2Flow, TheLogNeverShowsSecretsCodesOrTokens) {
  RecordingCallback callback;
  auto auth = Started(callback);
  ASSERT_EQ(callback.Wait(), 0);
  const std::string firstAccess = Result(*auth, "access_token");
  auth->SetHeader("Authorization", "Bearer header-secret");
  ASSERT_TRUE(auth->Refresh());
  provider.FailToken(400, 2);
  EXPECT_FALSE(auth->Refresh());

  const std::string text = log.Text();
  ASSERT_NE(text.find("[NETWORK   ]"), std::string::npos) << "the trace was not on";
  ASSERT_NE(text.find("[AUTH      ] OAuth2Impl::RefreshAccessToken failed(HTTP 400)"), std::string::npos);
  const std::string secrets[] = {provider.ClientSecret(), firstAccess, Result(*auth, "access_token"),
                                 Result(*auth, "refresh_token"), "header-secret",
                                 provider.TokenCalls().at(0).fields.at("code")};
  for (const std::string &secret : secrets) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
}
