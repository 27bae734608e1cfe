// OAuth2Impl: the interactive sign-in (listener, browser, worker), the code
// exchange and the refresh of the access token.
#include <cstdlib>

#include "common/aerror.h"
#include "common/json_object.h"
#include "common/write_log.h"
#include "oauth2/account_site.h"
#include "oauth2/library_log.h"
#include "oauth2/oauth2_impl.h"
#include "oauth2/oauth_curl.h"
#include "oauth2/random_state.h"

namespace {

// Operation names passed to PostTokenRequest for its failure log lines.
const char kGetAccessToken[] = "OAuth2Impl::GetAccessToken";
const char kRefreshAccessToken[] = "OAuth2Impl::RefreshAccessToken";

// The text of a JSON value read as an integer the way atoi reads it.
std::string IntegerText(const JsonObject &value) {
  // atoi stops at the first non-digit, so "3600s" gives "3600" and text with no leading number
  // gives "0".
  return std::to_string(atoi(value.AsString().c_str()));
}

}  // namespace

// --- the pieces every interactive flow uses ---

std::string OAuth2Impl::QueryPairs(const CURLImpl &escaper) const {
  // For args {client_id="a b", client_secret=s, state=x} and cargs {scope=r} the result is
  // client_id=a%20b&state=x&scope=r; the secret stays out because these pairs go into browser
  // addresses.
  std::string pairs;
  auto add = [&](const std::string &name, const std::string &value) {
    if (!pairs.empty()) pairs += '&';
    pairs += name + "=" + escaper.Escape(value.c_str());
  };
  for (const auto &arg : args_)
    if (arg.first != "client_secret") add(arg.first, arg.second);
  for (const auto &carg : cargs_) add(carg.first, carg.second);
  return pairs;
}

void OAuth2Impl::EnsureState() {
  if (args_.find("state") == args_.end()) args_["state"] = RandomState();
}

bool OAuth2Impl::OpenRedirectListener(const char *scheme) {
  if (!BindRedirectListener(true)) return false;
  if (args_.find("redirect_uri") == args_.end())
    args_["redirect_uri"] = std::string(scheme) + "://localhost:" + std::to_string(listener_->Port());
  return StartRedirectListener();
}

bool OAuth2Impl::BindRedirectListener(bool logFailure) {
  auto listener = std::make_unique<RedirectListener>();
  if (!listener->Open(firstPort_, lastPort_)) {
    if (logFailure) WriteLog(OAuth2Log(), LOG_ERROR, "[AUTH      ] Authorization port open failed");
    return false;
  }
  // Reset only once a new port is bound, so the next sign-in may take one redirect; on failure the
  // old listener stays.
  redirectTaken_ = false;
  listener_ = std::move(listener);
  return true;
}

bool OAuth2Impl::StartRedirectListener() {
  return listener_ && listener_->Start([this](const RedirectListener::Pairs &pairs) {
    return HandleRedirectRequest(pairs);
  });
}

bool OAuth2Impl::IsOurRedirect(const RedirectListener::Pairs &pairs) {
  const auto expected = args_.find("state");
  const auto got = pairs.find("state");
  // A missing state on either side rejects; the received value is unescaped before it is compared
  // with the one in args.
  if (expected == args_.end() || got == pairs.end()) return false;
  KvOAuthCURL unescaper;
  return unescaper.Unescape(got->second.c_str()) == expected->second;
}

RedirectListener::Answer OAuth2Impl::HandleRedirectRequest(const RedirectListener::Pairs &pairs) {
  RedirectListener::Answer answer;
  // Only the one redirect that carries this sign-in's state counts; any other
  // request (another page, a second redirect) changes nothing.
  if (redirectTaken_ || !IsOurRedirect(pairs)) return answer;
  redirectTaken_ = true;
  // args and cargs do not change while a sign-in runs; "app" is the only
  // entry added here.
  if (args_.find("app") == args_.end()) args_["app"] = "";
  KvOAuthCURL escaper;
  answer.status = 301;
  answer.location = CompletionPage() + "?app=" + escaper.Escape(args_["app"].c_str()) + "?" +
                    QueryPairs(escaper);
  // The pairs include state, so results become non-empty here, which ends the worker's RunUntil
  // wait through IsAuthorized.
  std::lock_guard<std::mutex> lock(resultsLock_);
  results_ = HashTable(pairs.begin(), pairs.end());
  return answer;
}

void OAuth2Impl::StopRedirectListener() {
  if (!listener_) return;
  listener_->Stop();
  // Join after Stop: once it returns, the listener thread can no longer write results.
  listener_->Join();
}

bool OAuth2Impl::OpenAuthorizePage(IAuthCallback_V1 *callback) {
  IBrowser_V2 *made = nullptr;
  GetBrowser(static_cast<IAuthCallback_V2 *>(callback), &made);
  if (!made) return false;
  // The object came from GetBrowser, so it is given back through Release rather than deleted.
  browser_.reset(made, [](IBrowser_V2 *browser) { browser->Release(); });
  for (const auto &param : params_) browser_->SetParam(param.first.c_str(), param.second.c_str());
  return true;
}

bool OAuth2Impl::BeginOnce(IAuthCallback_V1 *callback) {
  if (!callback || started_) return false;
  // started_ is never cleared, so a second Authorize returns false even after a failed first one.
  started_ = true;
  return true;
}

bool OAuth2Impl::ShowAndWait(IAuthCallback_V1 *callback,
                             const std::function<void(IBrowser_V2 &)> &pages,
                             std::function<void()> body) {
  if (!OpenAuthorizePage(callback)) {
    StopRedirectListener();
    return false;
  }
  pages(*browser_);
  StartWorker(std::move(body));
  return true;
}

void OAuth2Impl::StartWorker(std::function<void()> body) {
  // body is copied into the thread; anything it throws is swallowed, since an exception leaving a
  // thread function would call std::terminate.
  worker_ = std::thread([body] {
    try {
      body();
    } catch (...) {
    }
  });
}

void OAuth2Impl::Report(IAuthCallback_V1 *callback, int error) {
  try {
    callback->OnAuthResult(error);
  } catch (...) {
  }
}

// --- the OAuth 2.0 sign-in ---

bool OAuth2Impl::Authorize(IAuthCallback_V1 *callback) {
  try {
    if (!BeginOnce(callback)) return false;
    EnsureState();
    if (!OpenRedirectListener("http")) return false;
    KvOAuthCURL escaper;
    const std::string pairs = args_.empty() && cargs_.empty() ? "" : QueryPairs(escaper);
    std::string authorize = UrlOr("auth", "authorize");
    std::string pending = PendingPage();
    if (!pairs.empty()) {
      authorize += "?" + pairs;
      pending += "?" + pairs;
    }
    // The window loads the waiting page while the provider's page opens in the external browser;
    // both get the same query.
    return ShowAndWait(
        callback,
        [&](IBrowser_V2 &browser) {
          browser.LoadUrl(pending.c_str());
          browser.OpenExternal(authorize.c_str());
          browser.Show();
        },
        [this, callback] { AuthorizeWorker(callback); });
  } catch (...) {
    // A throw after the listener started must not leave it serving.
    StopRedirectListener();
    return false;
  }
}

void OAuth2Impl::AuthorizeWorker(IAuthCallback_V1 *callback) {
  browser_->RunUntil(IsAuthorizedThunk, this);
  // The window is closed here only when a redirect has filled results.
  if (IsAuthorized()) browser_->Close();
  StopRedirectListener();
  bool hasCode;
  {
    std::lock_guard<std::mutex> lock(resultsLock_);
    hasCode = results_.count("code") > 0;
  }
  // Pairs such as state and error without code fail here without any token request.
  if (!hasCode) return Report(callback, AUTH_FAILED);
  // The listener has stopped: nothing else touches results now.
  const int exchanged = GetAccessToken();
  // Success needs both a SUCCESS exchange and a stored access_token.
  Report(callback, exchanged == SUCCESS && results_.count("access_token") ? SUCCESS : AUTH_FAILED);
}

bool OAuth2Impl::PostTokenRequest(const char *operation, const std::string &address,
                                  const std::string &json, bool withHeaders, std::string *body) {
  OAuthCURL request;
  ApplyQtProxy(request);
  request.SetURL(address.c_str());
  // A token endpoint answers where it stands: a redirect would carry the
  // body (code, refresh token, client secret) to an address of its choosing.
  curl_easy_setopt(request.GetHandle(), CURLOPT_FOLLOWLOCATION, 0L);
  // tokenTime_ marks the send, before the answer arrives, so the expiry is counted from the
  // request.
  tokenTime_ = Now();
  // Only the refresh sends the configured headers; the code exchange passes false.
  if (withHeaders)
    for (const auto &header : headers_) request.SetHeader(header.first, header.second);
  const CURLResponse response = request.PerformString(json);
  if (!Succeeded(response)) {
    LogTokenFailure(operation, response);
    return false;
  }
  *body = response.BodyText();
  return true;
}

void OAuth2Impl::StoreExpiry(const JsonObject &answer) {
  if (answer.Has("/expires_in")) results_["expires_in"] = IntegerText(answer.Get("/expires_in"));
}

int OAuth2Impl::GetAccessToken() {
  try {
    JsonObject request;
    for (const auto &arg : args_) request.Set(arg.first.c_str(), arg.second);
    // Unlike QueryPairs, this body includes client_secret; the code comes from the redirect's
    // pairs.
    request.Set("code", results_["code"]);
    request.Set("grant_type", "authorization_code");
    std::string body;
    if (!PostTokenRequest(kGetAccessToken, UrlOr("token", "token"), request.ToString(), false, &body))
      return AUTH_FAILED;
    // Results are emptied once the provider answered with 2xx, before parsing: a non-object or
    // incomplete answer leaves only what was stored before the failing check.
    results_.clear();
    JsonObject answer(body.data(), static_cast<int>(body.size()));
    if (!answer.Node().isObject()) return AUTH_FAILED;
    if (!answer.Has("/access_token")) return ACCESS_VIOLATION;
    results_["access_token"] = answer.Get("/access_token").AsString();
    StoreExpiry(answer);
    if (!answer.Has("/token_type")) return ACCESS_VIOLATION;
    results_["token_type"] = answer.Get("/token_type").AsString();
    if (answer.Has("/refresh_token")) results_["refresh_token"] = answer.Get("/refresh_token").AsString();
    return SUCCESS;
  } catch (...) {
    return AUTH_FAILED;
  }
}

int OAuth2Impl::RefreshAccessToken() {
  const int64_t remembered = tokenTime_;
  try {
    JsonObject request;
    // cargs override args of the same name: args {scope=a} and cargs {scope=b} send scope=b.
    Table fields = args_;
    for (const auto &carg : cargs_) fields[carg.first] = carg.second;
    for (const auto &field : fields) request.Set(field.first.c_str(), field.second);
    // A stored refresh_token is used; else one in args already came in through fields; with
    // neither, no request is made.
    if (results_.count("refresh_token"))
      request.Set("refresh_token", results_["refresh_token"]);
    else if (!args_.count("refresh_token"))
      return FAILED;  // nothing to refresh with: no request
    request.Set("grant_type", "refresh_token");
    const std::string json = request.ToString();
    std::string body;
    bool answered = false;
    // At most two sends of the same body; the second only when the first failed.
    for (int attempt = 0; attempt < 2 && !answered; ++attempt)
      answered = PostTokenRequest(kRefreshAccessToken, UrlOr("token", "token"), json, true, &body);
    if (!answered) return AUTH_FAILED;
    JsonObject answer(body.data(), static_cast<int>(body.size()));
    if (!answer.Node().isObject()) return AUTH_FAILED;
    if (!answer.Has("/access_token")) {
      // An answer without the token restores the previous send time, so the old token's age still
      // counts.
      tokenTime_ = remembered;
      return ACCESS_VIOLATION;
    }
    results_["access_token"] = answer.Get("/access_token").AsString();
    StoreExpiry(answer);
    if (!answer.Has("/token_type")) {
      tokenTime_ = remembered;
      return ACCESS_VIOLATION;
    }
    results_["token_type"] = answer.Get("/token_type").AsString();
    return SUCCESS;
  } catch (...) {
    return AUTH_FAILED;
  }
}

bool OAuth2Impl::CheckExpiry() {
  std::lock_guard<std::mutex> lock(resultsLock_);
  const auto expires = results_.find("expires_in");
  if (expires == results_.end()) return true;
  // Example: expires_in 3600 is refreshed once more than 3540 whole seconds have passed since
  // tokenTime_; 0, negative or non-numeric values never refresh.
  const int64_t seconds = atoi(expires->second.c_str());
  if (seconds < 1) return true;
  const int64_t elapsed = (Now() - tokenTime_) / 1000000000;
  if (elapsed <= seconds - 60) return true;
  // RefreshAccessToken runs with the results lock held, as its contract requires.
  return RefreshAccessToken() == SUCCESS;
}

bool OAuth2Impl::Refresh() {
  try {
    std::lock_guard<std::mutex> lock(resultsLock_);
    // The lock is held across the whole refresh, so GetValue and the listener wait for it.
    return RefreshAccessToken() == SUCCESS;
  } catch (...) {
    return false;
  }
}
