/*
 * Fakes the three GET endpoints of an OAuth 1.0a sign-in on its own FakeHttpServer and records
 * what it issues. A request-token call signed with the consumer secret alone gets a new request
 * token. The authorise call attaches a verifier to that token and redirects to its callback. An
 * access-token call signed with both secrets and carrying that verifier trades the request token
 * for an access token. The handlers share mutex_, one counter_ for every issued value, and the
 * header and signature helpers above them.
 */
#include "tests/kit/fakeprovider/fake_oauth1_provider.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "tests/kit/fakeprovider/provider_text.h"

namespace {

// "OAuth a="1",b="2"" -> {a: 1, b: 2}, values decoded.
std::map<std::string, std::string> HeaderParams(const std::string &header) {
  // Splits the text after "OAuth " on commas and hands each piece to FakeRequest::ParseForm as
  // form text, so a later duplicate name overwrites an earlier one.
  std::map<std::string, std::string> params;
  // Any other scheme yields an empty map, which then fails the consumer-key check in Verify.
  if (header.compare(0, 6, "OAuth ") != 0) return params;
  size_t start = 6;
  while (start < header.size()) {
    size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    std::string piece = header.substr(start, end - start);
    const size_t eq = piece.find('=');
    // Needs two characters after '=' and a closing quote, so pieces not shaped name="value" are
    // skipped; for b="2", eq is 1, size 5, and the value is substr(3, 1), "2", giving b=2.
    if (eq != std::string::npos && piece.size() >= eq + 3 && piece[eq + 1] == '"' && piece.back() == '"') {
      const std::string raw = piece.substr(0, eq) + "=" + piece.substr(eq + 2, piece.size() - eq - 3);
      for (const auto &pair : FakeRequest::ParseForm(raw)) params[pair.first] = pair.second;
    }
    start = end + 1;
  }
  return params;
}

std::string Field(const std::map<std::string, std::string> &fields, const char *name) {
  const auto found = fields.find(name);
  return found == fields.end() ? std::string() : found->second;
}

}  // namespace

FakeOAuth1Provider::FakeOAuth1Provider() {
  http_.Route("GET", "/oauth1/request_token", [this](const FakeRequest &r) { return RequestTokenEndpoint(r); });
  http_.Route("GET", "/oauth1/authorize", [this](const FakeRequest &r) { return Authorize(r); });
  http_.Route("GET", "/oauth1/access_token", [this](const FakeRequest &r) { return AccessTokenEndpoint(r); });
}

FakeOAuth1Provider::~FakeOAuth1Provider() { http_.Stop(); }

void FakeOAuth1Provider::SetAuthorizeMode(AuthorizeMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

bool FakeOAuth1Provider::IsAccessToken(const std::string &token) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accessTokens_.count(token) > 0;
}

std::string FakeOAuth1Provider::LatestAccessToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latestAccess_;
}

std::string FakeOAuth1Provider::LatestAccessSecret() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = accessTokens_.find(latestAccess_);
  return found == accessTokens_.end() ? std::string() : found->second;
}

std::map<std::string, std::string> FakeOAuth1Provider::LastHeaderParams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastParams_;
}

// Pairs are joined in std::map order, sorted by raw name, with names and values percent-encoded;
// the joined list is encoded again inside the base string.
std::string FakeOAuth1Provider::ExpectedSignature(const std::string &url,
                                                  const std::map<std::string, std::string> &params,
                                                  const std::string &key) {
  std::string text;
  for (const auto &param : params) {
    if (param.first == "oauth_signature") continue;
    if (!text.empty()) text += '&';
    text += PercentEncode(param.first) + "=" + PercentEncode(param.second);
  }
  const std::string base = "GET&" + PercentEncode(url) + "&" + PercentEncode(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char *>(base.data()), base.size(), digest, &length);
  // A SHA-1 digest is 20 bytes, which Base64 turns into 28 characters plus the NUL that
  // EVP_EncodeBlock writes; the returned size excludes that NUL.
  unsigned char encoded[64] = {};
  const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<const char *>(encoded), static_cast<size_t>(size));
}

// Callers hold mutex_, which guards lastParams_; the parameters are recorded even when the check
// fails.
bool FakeOAuth1Provider::Verify(const FakeRequest &request, const std::string &path,
                                const std::string &tokenSecret,
                                std::map<std::string, std::string> *params) {
  *params = HeaderParams(request.Header("Authorization"));
  lastParams_ = *params;
  // The key is consumer secret, "&", token secret; for a request token the token secret is empty,
  // so the key ends in "&".
  return Field(*params, "oauth_consumer_key") == ConsumerKey() &&
         Field(*params, "oauth_signature_method") == "HMAC-SHA1" &&
         Field(*params, "oauth_signature") ==
             ExpectedSignature(http_.Url(path), *params, ConsumerSecret() + "&" + tokenSecret);
}

FakeReply FakeOAuth1Provider::RequestTokenEndpoint(const FakeRequest &request) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, std::string> params;
  if (!Verify(request, "/oauth1/request_token", "", &params))
    return FakeReply::Text(401, "oauth_problem=signature_invalid");
  // counter_ is shared with verifiers and access tokens, so a first run yields rq-1, vf-2, ac-3.
  const std::string token = "rq-" + std::to_string(++counter_);
  const std::string secret = "rqs-" + std::to_string(counter_);
  // Authorize falls back to the query's oauth_callback only when this stored callback is empty.
  requestTokens_[token] = RequestToken{secret, Field(params, "oauth_callback"), ""};
  return FakeReply::Text(200, "oauth_token=" + token + "&oauth_token_secret=" + secret +
                                  "&oauth_callback_confirmed=true",
                         "application/x-www-form-urlencoded");
}

FakeReply FakeOAuth1Provider::Authorize(const FakeRequest &request) {
  const auto query = request.QueryParams();
  std::lock_guard<std::mutex> lock(mutex_);
  const auto token = requestTokens_.find(Field(query, "oauth_token"));
  // Page mode returns before a verifier is set, so a later access-token call fails with
  // verifier_invalid.
  if (token == requestTokens_.end()) return FakeReply::Text(400, "unknown request token");
  if (mode_ == AuthorizeMode::Page)
    return FakeReply::Text(200, "<html><body><form><button>Allow</button></form></body></html>", "text/html");
  std::string callback = token->second.callback;
  if (callback.empty()) callback = Field(query, "oauth_callback");
  // Each authorise call replaces the verifier, so only the newest one is accepted.
  token->second.verifier = "vf-" + std::to_string(++counter_);
  std::map<std::string, std::string> pairs{{"oauth_verifier", token->second.verifier}};
  pairs["oauth_token"] = mode_ == AuthorizeMode::WrongToken ? "rq-forged" : token->first;
  return FakeReply::Redirect(302, WithQuery(callback, pairs));
}

FakeReply FakeOAuth1Provider::AccessTokenEndpoint(const FakeRequest &request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The request token is looked up before Verify because its secret is part of the signing key.
  const auto token = requestTokens_.find(Field(HeaderParams(request.Header("Authorization")), "oauth_token"));
  if (token == requestTokens_.end()) return FakeReply::Text(401, "oauth_problem=token_rejected");
  std::map<std::string, std::string> params;
  if (!Verify(request, "/oauth1/access_token", token->second.secret, &params))
    return FakeReply::Text(401, "oauth_problem=signature_invalid");
  // The empty check rejects an exchange made before Authorize ran, even when the header has no
  // verifier.
  if (token->second.verifier.empty() || Field(params, "oauth_verifier") != token->second.verifier)
    return FakeReply::Text(401, "oauth_problem=verifier_invalid");
  const std::string access = "ac-" + std::to_string(++counter_);
  const std::string secret = "acs-" + std::to_string(counter_);
  accessTokens_[access] = secret;
  latestAccess_ = access;
  // Erasing lets each request token be exchanged once; a repeat gets token_rejected.
  requestTokens_.erase(token);
  return FakeReply::Text(200, "oauth_token=" + access + "&oauth_token_secret=" + secret,
                         "application/x-www-form-urlencoded");
}
