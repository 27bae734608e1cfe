#pragma once
// OAuth1Impl: the OAuth 1.0a sign-in with HMAC-SHA1 signatures. It gets a
// request token, shows the provider's authorise page in the browser window,
// takes the verifier from the redirect listener (only a redirect that carries
// the request token) and exchanges it for the access token pair. Tables and
// documents are those of OAuth2Impl; Save adds "oauth1" {"key", "secret"}.
#include <cstdint>
#include <functional>

#include "common/http/curl_response.h"
#include "oauth2/oauth2_impl.h"

class OAuth1Impl : public OAuth2Impl {
 public:
  explicit OAuth1Impl(const char *name);

  std::string Save() override;
  bool Load(const char *json) override;
  bool Authorize(IAuthCallback_V1 *callback) override;
  ~OAuth1Impl() override;
  int GetAccessToken() override;
  int RefreshAccessToken() override;  // nothing to refresh: 0

  // For tests: the clock of the nonces (100-nanosecond ticks).
  void SetNonceTicks(std::function<uint64_t()> ticks) { ticks_ = std::move(ticks); }
  std::string SigningKey() const { return signingKey_; }
  std::string ConsumerSecret() const { return consumerSecret_; }

 protected:
  bool IsOurRedirect(const RedirectListener::Pairs &pairs) override;

 private:
  // Signs args for a GET of url (args["oauth_signature"] is set) and sends it
  // with the Authorization header.
  CURLResponse SignedGet(const std::string &url);
  // The request token and the authorise address; false when it fails.
  bool GetRequestToken(std::string *authorize);
  void OAuth1Worker(IAuthCallback_V1 *callback);

  std::string signingKey_;
  std::string consumerSecret_;
  std::string requestToken_;  // as received; empty when none was asked for
  std::function<uint64_t()> ticks_;
};
