#pragma once
// An OAuth 1.0a provider faked for tests on FakeHttpServer (HMAC-SHA1): the
// request-token endpoint, the authorise page and the access-token endpoint,
// all GET. Each endpoint checks the "Authorization: OAuth ..." header: the
// consumer key, the method "HMAC-SHA1" and the signature, recomputed here on
// its own (percent-encoding of RFC 3986, OpenSSL's HMAC-SHA1) over
// "GET&" enc(url) "&" enc(every header parameter but oauth_signature, sorted,
// as name=enc(value) joined by "&"), with the key consumer secret "&" token
// secret. The authorise page sends the browser to the callback given with the
// request token, with "oauth_token" and "oauth_verifier".
//
//   FakeOAuth1Provider provider;
//   auth->SetURL(4, provider.RequestTokenUrl().c_str());   // "req"
//   auth->SetURL(1, provider.AuthorizeUrl().c_str());
//   auth->SetURL(2, provider.AccessTokenUrl().c_str());
//   auth->SetArg("oauth_consumer_key", provider.ConsumerKey().c_str());
//   auth->SetArg("oauth_consumer_secret", provider.ConsumerSecret().c_str());
//   auth->SetArg("oauth_callback", "http://localhost:<port>");
//
// Thread-safe; handlers run on the server's thread.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"

class FakeOAuth1Provider {
 public:
  enum class AuthorizeMode { Redirect, WrongToken, Page };

  FakeOAuth1Provider();
  ~FakeOAuth1Provider();

  FakeHttpServer &Http() { return http_; }
  std::string RequestTokenUrl() const { return http_.Url("/oauth1/request_token"); }
  std::string AuthorizeUrl() const { return http_.Url("/oauth1/authorize"); }
  std::string AccessTokenUrl() const { return http_.Url("/oauth1/access_token"); }
  std::string ConsumerKey() const { return "fake-consumer"; }
  std::string ConsumerSecret() const { return "fake-consumer-secret"; }

  void SetAuthorizeMode(AuthorizeMode mode);
  // True for an access token this provider handed out.
  bool IsAccessToken(const std::string &token) const;
  std::string LatestAccessToken() const;
  std::string LatestAccessSecret() const;
  // The parameters of the last checked header, decoded, and whether its
  // signature matched.
  std::map<std::string, std::string> LastHeaderParams() const;
  std::vector<FakeRequest> Requests() const { return http_.Requests(); }

  // The signature this provider expects for a GET of url with the header
  // parameters (oauth_signature left out) and the key.
  static std::string ExpectedSignature(const std::string &url,
                                       const std::map<std::string, std::string> &params,
                                       const std::string &key);

 private:
  struct RequestToken {
    std::string secret;
    std::string callback;
    std::string verifier;
  };
  // The header parameters when the signature holds with the token's secret.
  bool Verify(const FakeRequest &request, const std::string &path, const std::string &tokenSecret,
              std::map<std::string, std::string> *params);
  FakeReply RequestTokenEndpoint(const FakeRequest &request);
  FakeReply Authorize(const FakeRequest &request);
  FakeReply AccessTokenEndpoint(const FakeRequest &request);

  FakeHttpServer http_;
  mutable std::mutex mutex_;
  AuthorizeMode mode_ = AuthorizeMode::Redirect;
  std::map<std::string, RequestToken> requestTokens_;
  std::map<std::string, std::string> accessTokens_;  // token -> secret
  std::string latestAccess_;
  std::map<std::string, std::string> lastParams_;
  int counter_ = 0;
};
