/*
 * Runs an OAuth 1.0a sign-in on top of OAuth2Impl's redirect listener and browser window.
 * Authorize gets a request token, loads the authorize page, and a worker waits for the redirect,
 * then trades the returned token and verifier for an access token. Every request is signed over
 * args_ with signingKey_, which is the consumer secret, then "&", then the current token secret.
 * Save and Load add that key and the consumer secret under "oauth1" to the base document.
 */
#include "oauth2/oauth1_impl.h"

#include "common/aerror.h"
#include "common/json_object.h"
#include "oauth2/oauth1_signing.h"
#include "oauth2/oauth_curl.h"
#include "oauth2/split_pairs.h"

OAuth1Impl::OAuth1Impl(const char *name) : OAuth2Impl(name), ticks_(NonceTicks) {}

OAuth1Impl::~OAuth1Impl() { EndSignIn(); }

// There is no refresh step; the stored token is kept as it is and success is reported.
int OAuth1Impl::RefreshAccessToken() { return SUCCESS; }

std::string OAuth1Impl::Save() {
  try {
    JsonObject document(OAuth2Impl::Save().c_str());
    document.Node()["oauth1"]["key"] = signingKey_;
    document.Node()["oauth1"]["secret"] = consumerSecret_;
    return document.ToString();
  } catch (...) {
    // If the base text cannot be parsed or extended, it is saved as it is, without the "oauth1"
    // member.
    return OAuth2Impl::Save();
  }
}

bool OAuth1Impl::Load(const char *json) {
  try {
    // The base state is loaded first; a document without both "oauth1" members still fails
    // afterwards, even though the base part was taken.
    if (!OAuth2Impl::Load(json)) return false;
    if (!json) return false;  // no "oauth1" member in nothing
    JsonObject document(json);
    if (!document.Has("/oauth1/key") || !document.Has("/oauth1/secret")) return false;
    signingKey_ = document.Get("/oauth1/key").AsString();
    consumerSecret_ = document.Get("/oauth1/secret").AsString();
    return true;
  } catch (...) {
    return false;
  }
}

CURLResponse OAuth1Impl::SignedGet(const std::string &url) {
  OAuthCURL request;
  // The signature is stored in args_ so that OAuth1Header puts it in the Authorization header;
  // GetAccessToken erases it again before it signs anew.
  args_["oauth_signature"] = OAuth1Sign(signingKey_, OAuth1BaseString(url, args_, request));
  request.SetURL(url.c_str());
  request.SetHeader("Authorization", OAuth1Header(args_, request));
  return request.Perform();
}

bool OAuth1Impl::GetRequestToken(std::string *authorize) {
  args_["oauth_signature_method"] = "HMAC-SHA1";
  const auto secret = args_.find("oauth_consumer_secret");
  consumerSecret_ = secret != args_.end() ? secret->second : std::string();
  // Before a request token exists the key ends in "&" with an empty token secret; the token secret
  // is appended once the request token arrives, so the access-token request is signed with both
  // secrets.
  signingKey_ = consumerSecret_ + "&";
  args_["oauth_nonce"] = MakeNonce(signingKey_, ticks_());
  args_.erase("oauth_consumer_secret");  // a secret never goes on the wire
  const CURLResponse response = SignedGet(urls_["req"]);
  if (!Succeeded(response)) return false;
  const auto answer = SplitPairs(response.BodyText());
  const auto token = answer.find("oauth_token");
  if (token == answer.end()) return false;
  const auto tokenSecret = answer.find("oauth_token_secret");
  if (tokenSecret != answer.end()) signingKey_ += tokenSecret->second;
  requestToken_ = token->second;
  *authorize += "?oauth_token=" + token->second;
  const auto callback = args_.find("oauth_callback");
  if (callback != args_.end()) *authorize += "&oauth_callback=" + callback->second;
  return true;
}

bool OAuth1Impl::Authorize(IAuthCallback_V1 *callback) {
  try {
    if (!BeginOnce(callback)) return false;
    if (!urls_.count("req") || !urls_.count("auth")) return false;
    if (!BindRedirectListener(false)) return false;
    std::string authorize = urls_["auth"];
    // With no args_ the request-token step is skipped and the authorize URL is loaded as
    // configured; on failure the listener, bound but not started, is released.
    if (!args_.empty() && !GetRequestToken(&authorize)) {
      listener_.reset();
      return false;
    }
    if (!StartRedirectListener()) return false;
    // The OAuth 1.0a window neither opens the system browser nor is shown
    // apart: loading the page is all.
    return ShowAndWait(
        callback, [&](IBrowser_V2 &browser) { browser.LoadUrl(authorize.c_str()); },
        [this, callback] { OAuth1Worker(callback); });
  } catch (...) {
    StopRedirectListener();
    return false;
  }
}

bool OAuth1Impl::IsOurRedirect(const RedirectListener::Pairs &pairs) {
  const auto token = pairs.find("oauth_token");
  if (token == pairs.end()) return false;
  // Without a request token (no request was made) there is nothing to match.
  if (requestToken_.empty()) return true;
  KvOAuthCURL unescaper;
  // Both sides are unescaped, so a token that is percent-encoded in the redirect still matches the
  // stored one.
  return unescaper.Unescape(token->second.c_str()) == unescaper.Unescape(requestToken_.c_str());
}

void OAuth1Impl::OAuth1Worker(IAuthCallback_V1 *callback) {
  browser_->RunUntil(IsAuthorizedThunk, this);
  StopRedirectListener();
  // The listener has stopped: nothing else touches results now.
  if (!results_.count("oauth_token")) return Report(callback, AUTH_FAILED);
  Report(callback, GetAccessToken() == SUCCESS ? SUCCESS : AUTH_FAILED);
}

int OAuth1Impl::GetAccessToken() {
  try {
    const auto address = urls_.find("token");
    if (address == urls_.end()) return FAILED;
    // The callback and the old signature are removed so that neither enters the new signature
    // base; a fresh nonce makes this request differ from the first.
    args_.erase("oauth_callback");
    args_.erase("oauth_signature");
    args_["oauth_nonce"] = MakeNonce(signingKey_, ticks_());
    args_["oauth_token"] = results_["oauth_token"];
    const auto verifier = results_.find("oauth_verifier");
    // A missing verifier is sent as an empty value instead of being left out.
    args_["oauth_verifier"] = verifier != results_.end() ? verifier->second : std::string();
    const CURLResponse response = SignedGet(address->second);
    if (!Succeeded(response)) return FAILED;
    const auto answer = SplitPairs(response.BodyText());
    const auto token = answer.find("oauth_token"), secret = answer.find("oauth_token_secret");
    if (token == answer.end() || secret == answer.end()) return FAILED;
    // The access token and its secret replace the request token's values in results_.
    results_["oauth_token"] = token->second;
    results_["oauth_token_secret"] = secret->second;
    return SUCCESS;
  } catch (...) {
    return FAILED;
  }
}
