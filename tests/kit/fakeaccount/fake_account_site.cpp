/*
 * Serves the account sign-in pages on the fake account server's HTTP routes and records what each
 * sign-in handed out. The login route calls back into this object. Under its mutex it picks a
 * reply by the current login mode, mints and registers a token when signing in, and redirects back
 * to the caller's redirect_uri. The waiting and completion pages are fixed replies built once at
 * construction.
 */
#include "tests/kit/fakeaccount/fake_account_site.h"

#include <map>

#include "tests/kit/fakeprovider/provider_text.h"

namespace {

const char kPage[] = "<html><body>%s</body></html>";

// Puts the text in place of the first "%s" as it stands, without escaping, so callers may pass
// markup such as a form.
FakeReply Page(const std::string &text) {
  std::string html = kPage;
  html.replace(html.find("%s"), 2, text);
  return FakeReply::Text(200, html, "text/html");
}

}  // namespace

FakeAccountSite::FakeAccountSite(FakeAccountServer &server) : server_(server) {
  FakeHttpServer &http = server_.Http();
  http.Route("GET", "/accounts/login/", [this](const FakeRequest &r) { return Login(r); });
  http.Route("GET", "/auth_pending/", Page("Waiting for the sign-in in your browser"));
  http.Route("GET", "/auth_completed/", Page("Signed in. You can close this window."));
}

FakeAccountSite::~FakeAccountSite() {
  // The server outlives this object and the login route captures this, so the route is swapped for
  // a fixed 410 before the object goes away.
  server_.Http().Route("GET", "/accounts/login/", FakeReply::Text(410, "gone"));
}

void FakeAccountSite::SetLoginMode(LoginMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

void FakeAccountSite::SetSession(const std::string &session) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_ = session;
}

std::string FakeAccountSite::IssuedToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return issued_;
}

std::vector<FakeRequest> FakeAccountSite::LoginRequests() const {
  return server_.Http().Requests("GET", "/accounts/login/");
}

std::vector<FakeRequest> FakeAccountSite::CompletionRequests() const {
  return server_.Http().Requests("GET", "/auth_completed/");
}

FakeReply FakeAccountSite::Login(const FakeRequest &request) {
  const auto query = request.QueryParams();
  const auto redirect = query.find("redirect_uri");
  if (redirect == query.end() || redirect->second.empty())
    return FakeReply::Text(400, "no redirect_uri");
  // Holds the pairs for the redirect's query; "state" is echoed only when the request carried one.
  std::map<std::string, std::string> pairs;
  const auto state = query.find("state");
  if (state != query.end()) pairs["state"] = state->second;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (mode_) {
    case LoginMode::Page:
      return Page("<form><input name=\"email\"><input name=\"password\" type=\"password\"></form>");
    case LoginMode::NoToken:
      pairs["error"] = "access_denied";
      break;
    case LoginMode::SignIn:
      // Each sign-in mints a new token, e.g. "account-token-1" and then "account-token-2", and
      // registers it so the server's API accepts it from then on.
      issued_ = "account-token-" + std::to_string(++counter_);
      server_.AddToken(issued_);
      pairs["token"] = issued_;
      pairs["tarvok_session"] = session_;
      break;
  }
  return FakeReply::Redirect(302, WithQuery(redirect->second + "/", pairs));
}
