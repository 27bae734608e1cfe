/*
 * Fakes an OAuth 2.0 authorisation-code provider whose two handlers are mounted on a
 * FakeHttpServer, either one it owns or a host it shares. Authorize records each request and
 * issues single-use codes tied to a redirect_uri. TokenEndpoint first plays any armed failures or
 * scripted bodies, then checks the client and trades a code or refresh token through Issue, which
 * mints access tokens and retires the one a refresh replaces. Handlers and questions take mutex_;
 * NewSecret and Issue expect it already held.
 */
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

#include <json/json.h>

#include <random>

#include "tests/kit/fakeprovider/provider_text.h"

namespace {

FakeReply OAuthError(int status, const std::string &error) {
  return FakeReply::Json(status, "{\"error\":\"" + error + "\"}");
}

FakeReply ConsentPage() {
  return FakeReply::Text(200, "<html><body><form><button>Allow</button></form></body></html>",
                         "text/html");
}

std::string Field(const std::map<std::string, std::string> &fields, const char *name) {
  const auto found = fields.find(name);
  return found == fields.end() ? std::string() : found->second;
}

}  // namespace

// own_ is declared before host_, so it is already built when host_ takes its pointer.
FakeOAuthProvider::FakeOAuthProvider(const Options &options)
    : options_(options), own_(std::make_unique<FakeHttpServer>()), host_(own_.get()) {
  Mount();
}

FakeOAuthProvider::FakeOAuthProvider(FakeHttpServer &host, const Options &options)
    : options_(options), host_(&host) {
  Mount();
}

FakeOAuthProvider::~FakeOAuthProvider() {
  // A host that outlives this object must not call into it any more.
  if (own_) {
    own_->Stop();
  } else {
    // Fixed replies replace the handlers that capture this, so the shared host no longer calls
    // into a destroyed object.
    host_->Route("*", options_.authorizePath, FakeReply::Text(410, "gone"));
    host_->Route("*", options_.tokenPath, FakeReply::Text(410, "gone"));
  }
}

void FakeOAuthProvider::Mount() {
  host_->Route("GET", options_.authorizePath, [this](const FakeRequest &r) { return Authorize(r); });
  host_->Route("POST", options_.tokenPath, [this](const FakeRequest &r) { return TokenEndpoint(r); });
}

std::string FakeOAuthProvider::AuthorizeUrl() const { return host_->Url(options_.authorizePath); }
std::string FakeOAuthProvider::TokenUrl() const { return host_->Url(options_.tokenPath); }

void FakeOAuthProvider::SetAuthorizeMode(AuthorizeMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

// delayMs 0 makes the error answer at once.
void FakeOAuthProvider::FailToken(int status, int times, int skip, const std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back({status, times, skip, error, 0});
}

void FakeOAuthProvider::HoldToken(int ms, int times, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back({503, times, skip, "temporarily_unavailable", ms});
}

void FakeOAuthProvider::ClearTokenFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.clear();
}

// A times of zero or less queues nothing.
void FakeOAuthProvider::AnswerTokenWith(const std::string &body, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < times; ++i) scriptedBodies_.push_back(body);
}

void FakeOAuthProvider::ExpireAccessTokens() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &token : accessTokens_) token.second.current = false;
}

// Goes straight to Issue: no client check, no code, and no entry in TokenCalls.
std::string FakeOAuthProvider::GrantWithoutBrowser(const std::string &resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, std::string> fields;
  if (!resource.empty()) fields["resource"] = resource;
  return Issue(fields, options_.refreshTokens ? NewSecret("rt-") : std::string()).body;
}

void FakeOAuthProvider::ExpireAccessTokensAtCheck(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  expireCountdown_ = n;
}

// The countdown runs before the lookup: with n 2 the first check answers normally (2 to 1) and the
// second expires every token (1 to 0) and answers false; zero or less leaves it off. The resource
// must match exactly, so a token issued for none fails a question about "x".
bool FakeOAuthProvider::IsCurrentToken(const std::string &token, const std::string &resource) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (expireCountdown_ > 0 && --expireCountdown_ == 0)
    for (auto &kv : accessTokens_) kv.second.current = false;
  const auto found = accessTokens_.find(token);
  return found != accessTokens_.end() && found->second.current && found->second.resource == resource;
}

bool FakeOAuthProvider::IsCurrentBearer(const std::string &authorization,
                                        const std::string &resource) const {
  // The prefix match is case-sensitive and nothing after it is trimmed.
  static const std::string kBearer = "Bearer ";
  return authorization.compare(0, kBearer.size(), kBearer) == 0 &&
         IsCurrentToken(authorization.substr(kBearer.size()), resource);
}

std::string FakeOAuthProvider::LatestAccessToken(const std::string &resource) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = latest_.find(resource);
  return found == latest_.end() ? std::string() : found->second;
}

std::vector<FakeOAuthProvider::TokenCall> FakeOAuthProvider::TokenCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// A since at or beyond the number of calls gives 0.
size_t FakeOAuthProvider::RefreshCallsSince(size_t since) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (size_t i = since; i < calls_.size(); ++i) n += calls_[i].grantType == "refresh_token";
  return n;
}

void FakeOAuthProvider::BreakRefreshes(bool silent, int skip) {
  // times -1 never reaches 0 because TokenEndpoint only decrements positive counts, so the entry
  // stays armed until ClearTokenFailures.
  if (silent)
    HoldToken(25000, -1, skip);
  else
    FailToken(400, -1, skip, "invalid_grant");
}

std::vector<FakeRequest> FakeOAuthProvider::AuthorizeRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authorizeRequests_;
}

// Caller must hold mutex_ for counter_; the counter keeps values distinct and the random part,
// from a per-thread generator, varies between runs.
std::string FakeOAuthProvider::NewSecret(const char *prefix) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return std::string(prefix) + std::to_string(++counter_) + "-" + std::to_string(random() % 1000000007);
}

FakeReply FakeOAuthProvider::Authorize(const FakeRequest &request) {
  const auto query = request.QueryParams();
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before validation, so rejected requests also appear in AuthorizeRequests.
  authorizeRequests_.push_back(request);
  const std::string redirect = Field(query, "redirect_uri");
  if (Field(query, "client_id") != options_.clientId || redirect.empty())
    return FakeReply::Text(400, "unknown client or no redirect_uri");
  const auto state = query.find("state");
  std::map<std::string, std::string> pairs;
  // state is echoed only when the query has one.
  if (state != query.end()) pairs["state"] = state->second;
  switch (mode_) {
    case AuthorizeMode::Page:
      return ConsentPage();
    // Deny and Page issue no code.
    case AuthorizeMode::Deny:
      pairs["error"] = "access_denied";
      break;
    case AuthorizeMode::WrongState:
      // With no state given this still sends "not-", and falling through issues a real code beside
      // the wrong state.
      pairs["state"] = "not-" + Field(query, "state");
      [[fallthrough]];
    case AuthorizeMode::Redirect: {
      const std::string code = NewSecret("code-");
      codes_[code] = Grant{redirect, false};
      pairs["code"] = code;
      break;
    }
  }
  return FakeReply::Redirect(302, WithQuery(redirect, pairs));
}

FakeReply FakeOAuthProvider::TokenEndpoint(const FakeRequest &request) {
  // The body is decoded before locking since it reads only the request.
  const auto fields = BodyFields(request);
  std::lock_guard<std::mutex> lock(mutex_);
  TokenCall call{Field(fields, "grant_type"), fields, 0};
  FakeReply reply = [&] {
    // Entries are tried in order and every skip met is spent on this call; FailToken(503, 1, 2)
    // lets calls 1 and 2 through (skip 2, 1, 0), answers call 3 with 503 (times 1 to 0), then is
    // passed over.
    for (Armed &armed : failures_) {
      if (armed.times == 0) continue;
      if (armed.skip > 0) {
        --armed.skip;
        continue;
      }
      if (armed.times > 0) --armed.times;
      FakeReply failure = OAuthError(armed.status, armed.error);
      failure.delayMs = armed.delayMs;
      return failure;
    }
    // Armed failures and scripted bodies come before the client check, so they answer whatever the
    // request holds.
    if (!scriptedBodies_.empty()) {
      const std::string body = scriptedBodies_.front();
      scriptedBodies_.erase(scriptedBodies_.begin());
      return FakeReply::Json(200, body);
    }
    // An empty clientSecret option skips the secret check.
    if (Field(fields, "client_id") != options_.clientId ||
        (!options_.clientSecret.empty() && Field(fields, "client_secret") != options_.clientSecret))
      return OAuthError(401, "invalid_client");
    if (call.grantType == "authorization_code") {
      const auto grant = codes_.find(Field(fields, "code"));
      // Codes are single use, and redirect_uri must equal the one given to Authorize exactly.
      if (grant == codes_.end() || grant->second.used ||
          grant->second.redirectUri != Field(fields, "redirect_uri"))
        return OAuthError(400, "invalid_grant");
      grant->second.used = true;
      return Issue(fields, options_.refreshTokens ? NewSecret("rt-") : std::string());
    }
    if (call.grantType == "refresh_token") {
      const std::string refresh = Field(fields, "refresh_token");
      if (!refreshTokens_.count(refresh)) return OAuthError(400, "invalid_grant");
      // The same refresh token is passed back, so refreshes never rotate it.
      return Issue(fields, refresh);
    }
    return OAuthError(400, "unsupported_grant_type");
  }();
  // Every call is logged with its status, failures included.
  call.status = reply.status;
  calls_.push_back(call);
  return reply;
}

FakeReply FakeOAuthProvider::Issue(const std::map<std::string, std::string> &fields,
                                   const std::string &refresh) {
  const std::string resource = Field(fields, "resource");
  // The token this one replaces (same refresh token and resource) stops.
  for (auto &token : accessTokens_)
    if (!refresh.empty() && token.second.refreshToken == refresh && token.second.resource == resource)
      token.second.current = false;
  const std::string access = NewSecret("at-");
  accessTokens_[access] = Token{resource, refresh, true};
  latest_[resource] = access;
  // TokenEndpoint checks only that a refresh token is present here, not which client it maps to.
  if (!refresh.empty()) refreshTokens_[refresh] = options_.clientId;
  Json::Value answer(Json::objectValue);
  answer["access_token"] = access;
  answer["token_type"] = "Bearer";
  if (options_.expiresIn > 0) answer["expires_in"] = Json::Int64(options_.expiresIn);
  if (!refresh.empty()) answer["refresh_token"] = refresh;
  if (!resource.empty()) answer["resource"] = resource;
  Json::StreamWriterBuilder writer;
  // Empty indentation gives one-line JSON.
  writer["indentation"] = "";
  return FakeReply::Json(200, Json::writeString(writer, answer));
}
