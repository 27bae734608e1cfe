#pragma once
// The account site's sign-in pages, mounted on the fake account server: the
// sign-in page the account sign-in loads ("/accounts/login/"), the waiting
// page ("/auth_pending/") and the completion page ("/auth_completed/") that
// the storage sign-ins show. Point the authorisation library at it with
// QF_ACCOUNT_SITE=SiteUrl() (or the "AuthSite" setting).
//
// The sign-in page needs "redirect_uri" and answers as SetLoginMode says:
// 302 to redirect_uri + "/?token=...&tarvok_session=...&state=..." with a new
// account token that the server's API accepts from then on (the default),
// 302 with "error=access_denied" and the state only, or a 200 form that needs
// a person (a headless window then closes).
//
//   FakeAccountServer server;
//   FakeAccountSite site(server);
//   auth->SetURL(1, site.LoginUrl().c_str());
//   ... Authorize ... -> GetResult("token") == site.IssuedToken()
//
// A storage provider can be mounted beside it on the same server:
//   FakeOAuthProvider provider(server.Http());   // "/oauth/", "/token/"
//
// Thread-safe; the pages are answered on the server's thread.
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakeaccount/fake_account_server.h"

class FakeAccountSite {
 public:
  enum class LoginMode { SignIn, NoToken, Page };

  explicit FakeAccountSite(FakeAccountServer &server);
  ~FakeAccountSite();
  FakeAccountSite(const FakeAccountSite &) = delete;
  FakeAccountSite &operator=(const FakeAccountSite &) = delete;

  std::string SiteUrl() const { return server_.BaseUrl(); }
  std::string LoginUrl() const { return server_.BaseUrl() + "/accounts/login/"; }

  void SetLoginMode(LoginMode mode);
  void SetSession(const std::string &session);
  // The token the last sign-in handed out; "" before any.
  std::string IssuedToken() const;
  std::vector<FakeRequest> LoginRequests() const;
  std::vector<FakeRequest> CompletionRequests() const;

 private:
  FakeReply Login(const FakeRequest &request);

  FakeAccountServer &server_;
  mutable std::mutex mutex_;
  LoginMode mode_ = LoginMode::SignIn;
  std::string session_ = "fake-session";
  std::string issued_;
  int counter_ = 0;
};
