// The account sign-in: the account site's page in the window, the account
// scheme's redirect through the listener, the token as the result.
#include <gtest/gtest.h>

#include "oauth2/kv_auth.h"
#include "tests/oauth2/auth_test_support.h"

namespace {

class AccountSignIn : public SignInPeers {
 protected:
  // Wires the account-scheme object to the fake server. The site's login page is the window
  // address (1) and the server's token path is the exchange address (2).
  Held<MossleafAuth> Configured() {
    auto auth = Make<MossleafAuth>(account.BaseUrl().c_str());
    auth->SetURL(1, site.LoginUrl().c_str());
    auth->SetURL(2, (account.BaseUrl() + "/accounts/token/").c_str());
    auth->SetCArg("Tarvok-Product", "Quillfern");
    auth->SetArg("guid", "device-1");
    auth->SetArg("app", "Quillfern");
    // A username with blanks and an ampersand shows that query values reach the login page
    // percent-escaped.
    auth->SetArg("username", "Ann Lee & co");
    return auth;
  }
};

}  // namespace

TEST_F(AccountSignIn, TheAccountSchemeRedirectBringsTheTokenAndSession) {
  auto auth = Configured();
  RecordingCallback callback;
  ASSERT_TRUE(auth->Authorize(&callback));
  ASSERT_EQ(callback.Wait(), 0);
  EXPECT_EQ(Result(*auth, "token"), site.IssuedToken());
  EXPECT_EQ(Result(*auth, "tarvok_session"), "fake-session");
  EXPECT_TRUE(log.Contains("[AUTH      ] User authorized"));
  EXPECT_TRUE(log.Contains("[AUTH      ] Authorization completed with SUCCESS"));

  const auto login = site.LoginRequests();
  ASSERT_EQ(login.size(), 1u);
  // SetCArg values reach the login query just as SetArg values do.
  EXPECT_NE(login[0].query.find("username=Ann%20Lee%20%26%20co"), std::string::npos);
  EXPECT_NE(login[0].query.find("Tarvok-Product=Quillfern"), std::string::npos);
  const auto query = login[0].QueryParams();
  // The redirect goes to the listener's own port through the account scheme, not http.
  EXPECT_EQ(query.at("redirect_uri"), "mossleaf://localhost:" + std::to_string(auth->ListenerPort()));
  EXPECT_EQ(query.at("state").size(), 32u);
}

TEST_F(AccountSignIn, EndsWithAuthFailedWithoutTokenAndAuthCancelWhenTheWindowCloses) {
  const struct {
    FakeAccountSite::LoginMode mode;
    int result;
    const char *name;
  } cases[] = {
      {FakeAccountSite::LoginMode::NoToken, 7003, "AUTH_FAILED"},
      {FakeAccountSite::LoginMode::Page, 7002, "AUTH_CANCEL"},
  };
  // NoToken ends in 7003 after the user was authorized, so that log line is present. Page leaves
  // the window open until it closes, which gives 7002 with no such line.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    site.SetLoginMode(c.mode);
    auto auth = Configured();
    auth->SetResult("token", "remembered");  // old results must not end the wait
    RecordingCallback callback;
    ASSERT_TRUE(auth->Authorize(&callback));
    EXPECT_EQ(callback.Wait(), c.result);
    // The remembered token set before Authorize is gone after a failed or cancelled sign-in.
    EXPECT_EQ(Result(*auth, "token"), "<absent>");
    EXPECT_TRUE(log.Contains(std::string("[AUTH      ] Authorization completed with ") + c.name));
    EXPECT_EQ(log.Contains("[AUTH      ] User authorized"), c.result == 7003);
  }
}

TEST_F(AccountSignIn, RefreshConfirmsTheRememberedTokenWithoutAWindow) {
  auto auth = Configured();
  auth->SetResult("token", "remembered");
  // A stored token lets Refresh succeed with no window, so the site sees no login request and the
  // token stays as it was.
  EXPECT_TRUE(auth->Refresh());
  EXPECT_EQ(Result(*auth, "token"), "remembered");
  EXPECT_TRUE(site.LoginRequests().empty());
}
