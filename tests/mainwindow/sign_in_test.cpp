// The account sign-in through the authorisation library and the browser
// layer (headless): the remembered sign-in confirmed without any page, the
// interactive one through the account site's sign-in page, the arguments the
// page is given, the pending sign-in, and the ends that leave no sign-in.
#include <QPalette>
#include <QSettings>

#include "account/remembered_login.h"
#include "account/system_info.h"
#include "core/app/user_name.h"
#include "tests/account/error_receiver.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/mainwindow/kv_user.h"

namespace {

class SignInFlow : public WindowTest {
 protected:
  void TearDown() override {
    RemoveRememberedLogin();
    WindowTest::TearDown();
  }
  void Remember(const std::string &token) {
    KvCore *core = window->GetCore();
    core->SetToken(token);
    ASSERT_FALSE(core->GetDeviceId().empty());
    ASSERT_TRUE(SaveRememberedLogin(core->EncryptLogin()));
    core->SetToken("");
  }
  std::map<std::string, std::string> LastLoginQuery() {
    std::vector<FakeRequest> logins = site.LoginRequests();
    return logins.empty() ? std::map<std::string, std::string>() : logins.back().QueryParams();
  }
  bool SignedIn() { return window->isVisible() && !window->GetCore()->GetToken().empty(); }
};

TEST_F(SignInFlow, ARememberedSignInSignsInWithoutAnyPage) {
  MakeWindow();
  Remember("test-token");
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return SignedIn(); }));
  EXPECT_EQ(window->GetCore()->GetToken(), "test-token");
  EXPECT_TRUE(site.LoginRequests().empty());
  EXPECT_TRUE(HasRememberedLogin());
}

TEST_F(SignInFlow, ResultsLongerThanTheFirstBufferAreReadWhole) {
  MakeWindow();
  // A remembered token and an interactive sign-in's session, both well past
  // the 256 bytes a result is first read into.
  const std::string longToken = "remembered-" + std::string(700, 't');
  server.AddToken(longToken);
  Remember(longToken);
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return SignedIn(); }));
  EXPECT_EQ(window->GetCore()->GetToken(), longToken);

  const std::string longSession = "session-" + std::string(3000, 's');
  site.SetSession(longSession);
  RemoveRememberedLogin();
  ASSERT_TRUE(window->DoAuth(true));
  ASSERT_TRUE(ProcessUntil([&] { return !window->SignInPending(); }));
  EXPECT_EQ(window->GetCore()->GetToken(), site.IssuedToken());
  EXPECT_EQ(window->GetCore()->GetSession(), longSession);
}

TEST_F(SignInFlow, ARefusedRememberedSignInIsForgottenAndThePageIsShown) {
  MakeWindow();
  Remember("token-the-server-forgot");
  window->ShowOnStart(false);
  // The forced sign-out removes "login"; the sign-in that follows goes
  // through the account site's page and gets a new token.
  ASSERT_TRUE(ProcessUntil([&] { return SignedIn(); }));
  EXPECT_EQ(window->GetCore()->GetToken(), site.IssuedToken());
  EXPECT_EQ(site.LoginRequests().size(), 1u);
  EXPECT_FALSE(HasRememberedLogin());
}

TEST_F(SignInFlow, AnInteractiveSignInGoesThroughTheAccountSitesPage) {
  MakeWindow();
  site.SetSession("session-42");
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return SignedIn(); }));
  EXPECT_EQ(window->GetCore()->GetToken(), site.IssuedToken());
  EXPECT_EQ(window->GetCore()->GetSession(), "session-42");
  EXPECT_EQ(window->AccountPanel()->Button()->text(), "user@example.com");

  // What the page is told about the device and the user.
  const std::map<std::string, std::string> query = LastLoginQuery();
  const std::string device = window->GetCore()->GetDeviceId();
  EXPECT_EQ(query.at("guid"), device);
  EXPECT_EQ(query.at("Tarvok-Device-ID"), device);
  EXPECT_EQ(query.at("Tarvok-Product"), "Quillfern");
  EXPECT_EQ(query.at("app"), "Quillfern");
  EXPECT_EQ(query.at("version"), "1.1.146");
  EXPECT_EQ(query.at("name"), GetHostName());
  EXPECT_EQ(query.at("os"), GetOsType());
  EXPECT_EQ(query.at("account"), GetHostName() + "\\" + UserLoginName().toStdString());
  EXPECT_EQ(query.at("username"), UserDisplayName().toStdString());
  EXPECT_EQ(query.count("token"), 0u);  // nothing remembered
}

TEST_F(SignInFlow, TheBackgroundColourIsHexWithoutLeadingZeros) {
  MakeWindow();
  const struct {
    QColor colour;
    const char *text;
  } cases[] = {{QColor(255, 255, 255), "#ffffff"},
               {QColor(0, 0, 0), "#000"},
               {QColor(240, 240, 240), "#f0f0f0"},
               {QColor(0, 8, 255), "#08ff"}};
  for (const auto &c : cases) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, c.colour);
    window->setPalette(palette);
    // Each sign-in shows the page once more (once the last one's result
    // has been handled).
    const size_t before = site.LoginRequests().size();
    ASSERT_TRUE(ProcessUntil([&] { return window->DoAuth(true); }));
    ASSERT_TRUE(ProcessUntil([&] { return !window->GetCore()->GetToken().empty(); }));
    ASSERT_EQ(site.LoginRequests().size(), before + 1);
    EXPECT_EQ(LastLoginQuery().at("bgcolor"), c.text);
  }
}

TEST_F(SignInFlow, ASecondSignInWhileOneIsPendingIsRefused) {
  MakeWindow();
  ASSERT_TRUE(window->DoAuth(true));
  EXPECT_FALSE(window->DoAuth(true));
  EXPECT_FALSE(window->DoAuth(false));
  ASSERT_TRUE(ProcessUntil([&] { return !window->GetCore()->GetToken().empty(); }));
  ProcessUntil([&] { return window->isVisible(); });
  EXPECT_EQ(site.LoginRequests().size(), 1u);
  // Once the result has been handled, a new sign-in may start.
  window->GetCore()->SetToken("");
  EXPECT_TRUE(window->DoAuth(false));
}

TEST_F(SignInFlow, SignInsThatEndWithoutAResultDoNotBlockTheNext) {
  MakeWindow();
  // Nothing remembered and no page asked for: prepared, nothing more.
  EXPECT_TRUE(window->DoAuth(false));
  EXPECT_TRUE(site.LoginRequests().empty());
  // The page needs a person: the headless window closes, the sign-in is
  // cancelled and the window stays hidden.
  site.SetLoginMode(FakeAccountSite::LoginMode::Page);
  ASSERT_TRUE(window->DoAuth(true));
  ASSERT_TRUE(ProcessUntil([&] { return !window->SignInPending(); }));
  EXPECT_TRUE(log.Contains("completed with AUTH_CANCEL"));
  // The site hands out no token: the sign-in failed.
  site.SetLoginMode(FakeAccountSite::LoginMode::NoToken);
  ASSERT_TRUE(window->DoAuth(true));
  ASSERT_TRUE(ProcessUntil([&] { return !window->SignInPending(); }));
  EXPECT_TRUE(log.Contains("completed with AUTH_FAILED"));
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->GetCore()->GetToken().empty());
  // A remembered sign-in that the server refuses ends in the forced
  // sign-out; the next sign-in still starts.
  site.SetLoginMode(FakeAccountSite::LoginMode::SignIn);
  Remember("refused-token");
  EXPECT_FALSE(window->DoAuth(false));
  EXPECT_FALSE(window->SignInPending());
}

// The account site signs in at once (a live session) but the account server
// answers the account query 503 for a while: the query is asked again with
// the same token, spaced out, without signing in again, with one report to
// the user; once the server answers, the program is signed in by itself.
TEST_F(SignInFlow, AnAccountServerThatFailsIsAskedAgainSpacedOutUntilItAnswers) {
  MakeWindow();
  ErrorReceiver reports;
  window->GetCore()->SetErrorReceiver(&reports);
  site.SetSession("session-503");
  server.Fail(FakeAccountServer::Call::User, FakeAccountServer::Failure::WithStatus(503), 4);
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return SignedIn(); }));
  EXPECT_EQ(server.Requests(FakeAccountServer::Call::User).size(), 5u);
  EXPECT_EQ(site.LoginRequests().size(), 1u) << "one sign-in, one token";
  EXPECT_EQ(window->GetCore()->GetToken(), site.IssuedToken());
  EXPECT_EQ(window->GetCore()->GetSession(), "session-503");
  EXPECT_EQ(reports.messages.size(), 1);
  EXPECT_EQ(log.Count("does not answer the sign-in"), 4u);
  EXPECT_TRUE(log.Contains("The account server answers again"));
  EXPECT_FALSE(window->SignInPending());
  window->GetCore()->SetErrorReceiver(nullptr);
}

// While the program waits for the account server, opening the window is the
// user's own action: the query is asked at once, not after the wait.
TEST_F(SignInFlow, OpeningTheWindowWhileWaitingAsksTheAccountServerAtOnce) {
  signInRetryMs = 600000;  // ten minutes: nothing comes back by itself here
  MakeWindow();
  server.Fail(FakeAccountServer::Call::User, FakeAccountServer::Failure::Dropped(), 2);
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return log.Count("does not answer the sign-in") == 1; }));
  EXPECT_TRUE(window->SignInPending());
  EXPECT_TRUE(window->GetCore()->GetToken().empty()) << "not signed in while waiting";
  EXPECT_FALSE(window->isVisible());
  window->ActivateFromTray();
  ASSERT_TRUE(ProcessUntil([&] { return log.Count("does not answer the sign-in") == 2; }));
  window->ActivateFromTray();
  ASSERT_TRUE(ProcessUntil([&] { return SignedIn(); }));
  EXPECT_EQ(server.Requests(FakeAccountServer::Call::User).size(), 3u);
  EXPECT_EQ(site.LoginRequests().size(), 1u);
}

// A remembered sign-in is forgotten only when the server refuses its token;
// a server that fails (5xx), drops the connection or cannot be reached keeps
// it, and the program signs in with it once the server answers.
TEST_F(SignInFlow, OnlyARefusedTokenForgetsTheRememberedSignIn) {
  using Failure = FakeAccountServer::Failure;
  struct Case {
    const char *what;
    Failure failure;
    const char *errorCode;  // X-Tarvok-Error-Code of the error answer
    bool unreachable;       // no server at the address for the first query
    bool forgotten;
  } cases[] = {
      {"503", Failure::WithStatus(503), "", false, false},
      {"500", Failure::WithStatus(500), "", false, false},
      {"a dropped connection", Failure::Dropped(), "", false, false},
      {"a refused connection", Failure::WithStatus(200), "", true, false},
      {"401", Failure::RefusedToken(), "", false, true},
      {"403", Failure::WithStatus(403), "", false, true},
      {"the server's invalid-token code", Failure::WithStatus(400), "7003", false, true},
  };
  FakeHttpServer gone;
  const std::string unreachable = gone.Url();
  gone.Stop();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    window.reset();
    MakeWindow();
    Remember("test-token");
    const size_t pages = site.LoginRequests().size();
    if (c.unreachable) {
      window->GetCore()->SetBaseUrl(unreachable.c_str());
    } else {
      server.SetErrorHeaders(c.errorCode, *c.errorCode ? "Invalid token" : "");
      server.Fail(FakeAccountServer::Call::User, c.failure, 1);
    }
    window->ShowOnStart(false);
    if (c.unreachable) {
      ASSERT_TRUE(ProcessUntil([&] { return log.Count("does not answer the sign-in") > 0; }));
      EXPECT_TRUE(HasRememberedLogin());
      window->GetCore()->SetBaseUrl(server.BaseUrl().c_str());
    }
    ASSERT_TRUE(ProcessUntil([&] { return SignedIn(); }));
    server.SetErrorHeaders("", "");
    EXPECT_EQ(HasRememberedLogin(), !c.forgotten);
    EXPECT_EQ(site.LoginRequests().size(), pages + (c.forgotten ? 1 : 0));
    EXPECT_EQ(window->GetCore()->GetToken(), c.forgotten ? site.IssuedToken() : "test-token");
    RemoveRememberedLogin();
    log.Clear();
  }
}

TEST_F(SignInFlow, WithoutTheAuthorisationLibraryNoSignInStarts) {
  QuillfernSetup setup;
  setup.log = &log;
  setup.pluginFolder = BinFolder();
  window = std::make_unique<Quillfern>(server.BaseUrl(), nullptr, setup);
  EXPECT_FALSE(window->DoAuth(true));
  EXPECT_FALSE(window->DoAuth(true));  // refused again, not left pending
  EXPECT_TRUE(log.Contains("The account sign-in cannot be made"));
}

}  // namespace
