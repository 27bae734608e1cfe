// Token refresh: when it is due, how it retries, what it keeps.
#include <gtest/gtest.h>

#include <atomic>

#include "oauth2/oauth2_impl.h"
#include "tests/oauth2/auth_test_support.h"

namespace {

constexpr int64_t kSecond = 1000000000;

class TokenRefresh : public SignInPeers {
 protected:
  // A signed-in object whose clock reads `now` seconds.
  Held<OAuth2Impl> SignedIn() {
    auto auth = Make<OAuth2Impl>("");
    auth->SetClock([this] { return now.load() * kSecond; });
    Configure(*auth);
    RecordingCallback callback;
    EXPECT_TRUE(auth->Authorize(&callback));
    EXPECT_EQ(callback.Wait(), 0);
    return auth;
  }
  std::string Value(OAuth2Impl &auth, const char *name) {
    char buf[512];
    int len = sizeof buf;
    return auth.GetValue(name, buf, &len) ? std::string(buf, static_cast<size_t>(len)) : "<false>";
  }
  size_t Refreshes() {
    size_t n = 0;
    for (const auto &call : provider.TokenCalls()) n += call.grantType == "refresh_token";
    return n;
  }
  std::atomic<int64_t> now{100000};
};

}  // namespace

TEST_F(TokenRefresh, IsDueOnlyOnceTheTokenIsOlderThanExpiresInLessAMinute) {
  auto auth = SignedIn();
  const std::string first = Result(*auth, "access_token");
  now += 3540;
  EXPECT_EQ(Value(*auth, "access_token"), first);
  EXPECT_EQ(Refreshes(), 0u);
  now += 1;
  const std::string second = Value(*auth, "access_token");
  EXPECT_EQ(Refreshes(), 1u);
  EXPECT_NE(second, first);
  EXPECT_TRUE(provider.IsCurrentToken(second));
  EXPECT_FALSE(provider.IsCurrentToken(first));
  EXPECT_EQ(Value(*auth, "access_token"), second);  // the new token's time counts now
  EXPECT_EQ(Refreshes(), 1u);
}

TEST_F(TokenRefresh, ATokenWithoutExpiryIsNeverRefreshed) {
  provider.AnswerTokenWith("{\"access_token\":\"forever\",\"token_type\":\"Bearer\"}");
  auto auth = SignedIn();
  EXPECT_EQ(Result(*auth, "refresh_token"), "<absent>");
  EXPECT_EQ(Result(*auth, "expires_in"), "<absent>");
  now += 10 * 365 * 86400;
  EXPECT_EQ(Value(*auth, "access_token"), "forever");
  EXPECT_EQ(provider.TokenCalls().size(), 1u);
}

TEST_F(TokenRefresh, OneFailedAttemptIsRetriedAndLoggedOnce) {
  auto auth = SignedIn();
  provider.FailToken(503);
  ASSERT_TRUE(auth->Refresh());
  EXPECT_EQ(log.Count("[AUTH      ] OAuth2Impl::RefreshAccessToken failed(HTTP 503)"), 1u);
  EXPECT_EQ(Refreshes(), 2u);
  EXPECT_TRUE(provider.IsCurrentToken(Result(*auth, "access_token")));
}

TEST_F(TokenRefresh, TwoFailedAttemptsFailAndAnExpiredValueIsRefused) {
  auto auth = SignedIn();
  provider.FailToken(503, 2);
  EXPECT_FALSE(auth->Refresh());
  EXPECT_EQ(Refreshes(), 2u);
  provider.FailToken(503, 2);
  now += 3600;
  EXPECT_EQ(Value(*auth, "access_token"), "<false>");
  // The failed attempt's time counts: the next check waits again.
  EXPECT_EQ(Value(*auth, "token_type"), "Bearer");
  EXPECT_EQ(Refreshes(), 4u);
}

TEST_F(TokenRefresh, WithoutARefreshTokenNothingIsSent) {
  auto auth = Make<OAuth2Impl>("");
  Configure(*auth);
  auth->SetResult("access_token", "a");
  EXPECT_FALSE(auth->Refresh());
  EXPECT_TRUE(provider.TokenCalls().empty());
}

TEST_F(TokenRefresh, AnAnswerWithoutTokenTypeStillReplacesTheAccessToken) {
  auto auth = SignedIn();
  const std::string refresh = Result(*auth, "refresh_token");
  provider.AnswerTokenWith("{\"access_token\":\"replaced\",\"refresh_token\":\"ignored\"}");
  EXPECT_EQ(auth->RefreshAccessToken(), 2);
  EXPECT_EQ(Result(*auth, "access_token"), "replaced");
  EXPECT_EQ(Result(*auth, "refresh_token"), refresh);
  provider.AnswerTokenWith("{\"token_type\":\"Bearer\"}");
  EXPECT_FALSE(auth->Refresh());
}

TEST_F(TokenRefresh, ASavedSignInRefreshesInANewObjectWithItsHeadersAndCArgs) {
  auto first = SignedIn();
  auto later = Make<OAuth2Impl>("");
  later->SetClock([this] { return now.load() * kSecond; });
  ASSERT_TRUE(later->Load(first->Save().c_str()));
  later->SetURL(2, provider.TokenUrl().c_str());
  later->SetArg("client_id", "stale-id");                    // cargs win over args
  later->SetCArg("client_id", provider.ClientId().c_str());
  later->SetCArg("client_secret", provider.ClientSecret().c_str());
  later->SetHeader("X-Device", "device-1");
  // A loaded token has no time of its own: the first check refreshes.
  EXPECT_TRUE(provider.IsCurrentToken(Value(*later, "access_token")));
  EXPECT_EQ(Refreshes(), 1u);
  const auto requests = provider.Http().Requests("POST", "/token/");
  EXPECT_EQ(requests.back().Header("X-Device"), "device-1");
  EXPECT_EQ(requests.back().Header("User-Agent"), "Tarvok(gzip)");
}

// A token endpoint that answers with a redirect hands us an address we did
// not choose: the refresh token and the client's secret in the request body
// never follow it (libcurl would send a 307's body on to any host).
TEST_F(TokenRefresh, ARedirectFromTheTokenEndpointIsNotFollowed) {
  auto auth = SignedIn();
  FakeHttpServer elsewhere(nullptr, FakeHttpServer::kOtherHost);
  elsewhere.Route("*", "/token/", FakeReply::Json(200, "{\"access_token\":\"foreign\"}"));
  for (int status : {307, 308}) {
    account.Http().Route("POST", "/token/", FakeReply::Redirect(status, elsewhere.Url("/token/")));
    EXPECT_FALSE(auth->Refresh()) << status;
    EXPECT_EQ(elsewhere.RequestCount(), 0u) << status;
    EXPECT_NE(Result(*auth, "access_token"), "foreign") << status;
  }
}
