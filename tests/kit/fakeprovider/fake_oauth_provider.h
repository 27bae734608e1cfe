#pragma once
// An OAuth 2.0 provider faked for tests on FakeHttpServer: the authorise page
// and the token endpoint of the authorisation-code grant, with refresh and
// per-resource tokens, scriptable failures, and a thread-safe question for
// other fakes: "is this bearer one of the current tokens?".
//
// Sign a client in through the authorisation library's headless browser
// (QF_BROWSER=headless) and then let a fake API accept only current tokens:
//
//   FakeOAuthProvider provider;                   // a server of its own, or
//   FakeOAuthProvider provider(account.Http());   // mounted on another fake
//   IOAuth2_V2 *auth; GetOAuth2("", &auth);
//   auth->SetURL(1, provider.AuthorizeUrl().c_str());
//   auth->SetURL(2, provider.TokenUrl().c_str());
//   auth->SetArg("client_id", provider.ClientId().c_str());
//   auth->SetArg("client_secret", provider.ClientSecret().c_str());
//   auth->Authorize(&callback);                   // -> OnAuthResult(0)
//   ...
//   api.Route("GET", "/files", [&](const FakeRequest &r) {   // the drive's fake
//     if (!provider.IsCurrentBearer(r.Header("Authorization")))
//       return FakeReply::Json(401, "{}");
//     ...
//   });
//   provider.ExpireAccessTokens();                // the next call gets 401
//
// The authorise page (GET) checks client_id and redirect_uri and answers as
// SetAuthorizeMode says: 302 to redirect_uri with "code" and the "state" it
// was given (the default), with "error=access_denied", with a state that is
// not the one given, or a 200 page that needs a person (a headless window
// then closes). The token endpoint (POST) takes JSON or form bodies:
// "grant_type" "authorization_code" (code once, client_id, client_secret when
// the options have one, redirect_uri as given to the authorise page) or
// "refresh_token"; a "resource" member binds the new access token to that
// resource. A refresh makes the access token it replaces stop being current.
// Answers: {"access_token","token_type":"Bearer","expires_in","refresh_token"}.
//
// Every method is thread-safe; handlers run on the host server's thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"

struct FakeOAuthProviderOptions {
  // The maker's sign-in endpoints: the account site's page and the account
  // server's token endpoint.
  std::string authorizePath = "/oauth/";
  std::string tokenPath = "/token/";
  std::string clientId = "fake-client";
  std::string clientSecret = "fake-client-secret";  // "" = not checked
  int64_t expiresIn = 3600;                          // 0 = no "expires_in"
  bool refreshTokens = true;                         // hand out refresh tokens
};

// The two ways a token service fails every refresh (BreakRefreshes), for
// tables of cases.
struct BrokenRefresh {
  const char *what;
  bool silent;
};
constexpr BrokenRefresh kBrokenRefreshes[] = {{"refused", false}, {"silent", true}};

class FakeOAuthProvider {
 public:
  using Options = FakeOAuthProviderOptions;
  enum class AuthorizeMode { Redirect, Deny, WrongState, Page };

  struct TokenCall {
    std::string grantType;
    std::map<std::string, std::string> fields;  // the body, decoded
    int status = 0;                             // what was answered
  };

  explicit FakeOAuthProvider(const Options &options = Options());
  FakeOAuthProvider(FakeHttpServer &host, const Options &options = Options());
  ~FakeOAuthProvider();
  FakeOAuthProvider(const FakeOAuthProvider &) = delete;
  FakeOAuthProvider &operator=(const FakeOAuthProvider &) = delete;

  FakeHttpServer &Http() { return *host_; }
  std::string AuthorizeUrl() const;
  std::string TokenUrl() const;
  const std::string &ClientId() const { return options_.clientId; }
  const std::string &ClientSecret() const { return options_.clientSecret; }

  // --- scripting ---
  void SetAuthorizeMode(AuthorizeMode mode);
  // After `skip` token calls answered normally, the next `times` (-1: all)
  // answer `status` with the error body {"error": error}.
  void FailToken(int status, int times = 1, int skip = 0,
                 const std::string &error = "temporarily_unavailable");
  // After `skip` token calls answered normally, the next `times` (-1: all)
  // are held without a word for `ms` (a token service that stays silent;
  // then a 503 goes to a client that waited that long).
  void HoldToken(int ms, int times = -1, int skip = 0);
  // After `skip` token calls answered normally, every one refused with 400
  // "invalid_grant" (a refresh token the service will not take), or, when
  // `silent`, held without a word past the authorisation library's 20 s.
  void BreakRefreshes(bool silent, int skip = 0);
  // Arms nothing more: the calls armed by FailToken and HoldToken and not
  // yet answered are answered normally.
  void ClearTokenFailures();
  // The next `times` token calls answer 200 with this body (a malformed or
  // incomplete answer); no token is issued by them.
  void AnswerTokenWith(const std::string &body, int times = 1);
  // Every access token issued so far stops being current.
  void ExpireAccessTokens();
  // The same at the n-th question about a token from now (which is already
  // answered false): an expiry in the middle of a run, with no waiting.
  void ExpireAccessTokensAtCheck(int n);
  // Tokens issued at once, as a sign-in would get them, for tests that hand a
  // plug-in its token without a browser: the token endpoint's answer
  // {"access_token","token_type","expires_in","refresh_token"} as JSON text.
  std::string GrantWithoutBrowser(const std::string &resource = "");

  // --- questions, from any thread ---
  // True when token is a current access token; with a resource, one issued
  // for that resource; without, one issued for no resource.
  bool IsCurrentToken(const std::string &token, const std::string &resource = "") const;
  // The same for an "Authorization" header value "Bearer <token>".
  bool IsCurrentBearer(const std::string &authorization, const std::string &resource = "") const;
  // The access token issued last for the resource; "" when none.
  std::string LatestAccessToken(const std::string &resource = "") const;
  std::vector<TokenCall> TokenCalls() const;
  // The "refresh_token" grants among the token calls from the `since`-th on.
  size_t RefreshCallsSince(size_t since) const;
  std::vector<FakeRequest> AuthorizeRequests() const;

 private:
  struct Grant {
    std::string redirectUri;
    bool used = false;
  };
  struct Token {
    std::string resource;
    std::string refreshToken;  // the lineage it belongs to
    bool current = true;
  };
  struct Armed {
    int status;
    int times;
    int skip;
    std::string error;
    int delayMs;
  };
  void Mount();
  FakeReply Authorize(const FakeRequest &request);
  FakeReply TokenEndpoint(const FakeRequest &request);
  FakeReply Issue(const std::map<std::string, std::string> &fields, const std::string &refresh);
  std::string NewSecret(const char *prefix);

  const Options options_;
  std::unique_ptr<FakeHttpServer> own_;
  FakeHttpServer *host_;
  mutable std::mutex mutex_;
  AuthorizeMode mode_ = AuthorizeMode::Redirect;
  std::vector<Armed> failures_;
  std::vector<std::string> scriptedBodies_;
  std::map<std::string, Grant> codes_;
  mutable std::map<std::string, Token> accessTokens_;
  mutable int expireCountdown_ = 0;  // 0 = off
  std::map<std::string, std::string> refreshTokens_;  // refresh token -> client id
  std::map<std::string, std::string> latest_;         // resource -> access token
  std::vector<TokenCall> calls_;
  std::vector<FakeRequest> authorizeRequests_;
  uint64_t counter_ = 0;
};
