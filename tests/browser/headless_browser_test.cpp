// The headless browser: where it goes, what it refuses, and that every wait
// in it ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstdlib>
#include <thread>

#include "platform/browser/account_scheme.h"
#include "platform/browser/browser_choice.h"
#include "platform/browser/headless_browser.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/temp_dir.h"

TEST(AccountScheme, GoesToTheListenerOnLoopbackWithPathAndQuery) {
  const struct {
    const char *url;
    const char *expected;  // null: refused
  } cases[] = {
      {"mossleaf://localhost:27001/?token=a%20b&state=s", "http://127.0.0.1:27001/?token=a%20b&state=s"},
      {"MOSSLEAF://localhost:27002", "http://127.0.0.1:27002/"},
      {"mossleaf://elsewhere.example:27003/x?y=1", "http://127.0.0.1:27003/x?y=1"},
      {"mossleaf://localhost/?token=a", "http://127.0.0.1:27001/?token=a"},  // the default port
      {"mossleaf://localhost:99999/?token=a", nullptr},  // no such port
      {"http://localhost:27001/?token=a", nullptr},
      {"mossleafs://localhost:27001/", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    std::string target;
    // The result must be true exactly when a target is expected; target is only compared on
    // success.
    EXPECT_EQ(ListenerUrlFor(c.url, &target), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(target, c.expected);
    }
  }
}

namespace {

// A page that sends a few bytes and then nothing until the server stops.
void RouteStalled(FakeHttpServer &site, const std::string &path) {
  // Only 10 bytes of the 1024-byte body are sent, which leaves the response incomplete, so the
  // browser keeps waiting on it.
  FakeReply stalled = FakeReply::Text(200, std::string(1024, 'x'));
  stalled.stallAfter = 10;
  site.Route("GET", path, stalled);
}

// Owns one HeadlessBrowser and gives it back through Release on every exit path, including a
// failed ASSERT.
struct Window {
  IBrowser_V2 *browser = new HeadlessBrowser();
  ~Window() { browser->Release(); }
};

}  // namespace

// /login redirects to /next, which redirects to the account scheme with the listener's port. The
// browser turns that into one loopback request carrying token=t1, and with nothing left to load,
// RunUntil returns as if the window were closed.
TEST(HeadlessBrowser, FollowsRedirectsIntoTheAccountSchemeAndClosesWhenNothingIsLeft) {
  FakeHttpServer listener, site;
  listener.Route("GET", "/", FakeReply::Text(200, "taken"));
  site.Route("GET", "/login", FakeReply::Redirect(302, "/next"));
  site.Route("GET", "/next", FakeReply::Redirect(
      302, "mossleaf://localhost:" + std::to_string(listener.Port()) + "/?token=t1"));
  Window window;
  window.browser->LoadUrl(site.Url("/login").c_str());
  window.browser->Show();
  window.browser->RunUntil(nullptr, nullptr);  // returns once the user closed it
  ASSERT_EQ(listener.RequestCount(), 1u);
  EXPECT_EQ(listener.Requests()[0].query, "token=t1");
  EXPECT_EQ(site.RequestCount(), 2u);
}

TEST(HeadlessBrowser, GivesUpOnARedirectLoop) {
  FakeHttpServer site;
  site.Route("GET", "/loop", FakeReply::Redirect(302, "/loop"));
  Window window;
  window.browser->LoadUrl(site.Url("/loop").c_str());
  window.browser->RunUntil(nullptr, nullptr);
  // The count is the first request plus kMaxRedirects followed redirects, after which the browser
  // stops following.
  EXPECT_EQ(site.RequestCount(), static_cast<size_t>(HeadlessBrowser::kMaxRedirects + 1));
}

// The file, javascript and account-scheme addresses are dropped, so the site's single request must
// be the http one.
TEST(HeadlessBrowser, OpensOnlyWebAddressesOutside) {
  FakeHttpServer site;
  Window window;
  for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "mossleaf://localhost:1/"})
    window.browser->OpenExternal(url);
  window.browser->OpenExternal(site.Url("/page").c_str());
  window.browser->RunUntil(nullptr, nullptr);
  ASSERT_EQ(site.RequestCount(), 1u);
  EXPECT_EQ(site.Requests()[0].path, "/page");
}

TEST(HeadlessBrowser, CloseFromAnotherThreadEndsTheWaitOnAPageThatNeverLoads) {
  FakeHttpServer site;
  RouteStalled(site, "/slow");
  Window window;
  window.browser->LoadUrl(site.Url("/slow").c_str());
  // Waits until the stalled load has reached the server, so Close arrives while RunUntil is
  // blocked on a page that never completes. The test passes by returning at all.
  ASSERT_TRUE(site.WaitForRequests(1, 30000));
  std::thread closer([&] { window.browser->Close(); });
  window.browser->RunUntil(nullptr, nullptr);
  closer.join();
}

TEST(HeadlessBrowser, RunUntilReturnsAsSoonAsTheCallersTestHolds) {
  FakeHttpServer site;
  RouteStalled(site, "/slow");
  Window window;
  window.browser->LoadUrl(site.Url("/slow").c_str());
  std::atomic<bool> done{false};
  std::thread setter([&] {
    site.WaitForRequests(1, 30000);
    done = true;
  });
  // RunUntil polls the predicate with the context pointer. Since the page never finishes, only
  // done turning true can end the wait.
  window.browser->RunUntil([](void *flag) { return static_cast<std::atomic<bool> *>(flag)->load(); },
                           &done);
  setter.join();
  EXPECT_TRUE(done);
}

TEST(BrowserChoice, TheEnvironmentDecidesFirstThenTheSettingThenWebEngine) {
  TempDir dir;
  // Points user-scope settings into the temporary folder, so the cases below write there.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path()));
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  const struct {
    const char *env;      // null: unset
    const char *setting;  // null: absent
    BrowserVariant expected;
  } cases[] = {
      {nullptr, nullptr, BrowserVariant::WebEngine},
      {nullptr, "headless", BrowserVariant::Headless},
      {"HEADLESS", "webengine", BrowserVariant::Headless},
      {"webengine", "headless", BrowserVariant::WebEngine},
      {"bogus", "headless", BrowserVariant::WebEngine},
  };
  for (const auto &c : cases) {
    // QF_BROWSER decides when it is set, matched case-insensitively, and an unknown value falls
    // back to WebEngine and ignores the setting. Only when it is unset does settings/browser
    // decide.
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + " / " + (c.setting ? c.setting : "-"));
    if (c.env) {
      setenv("QF_BROWSER", c.env, 1);
    } else {
      unsetenv("QF_BROWSER");
    }
    QSettings settings;
    if (c.setting) {
      settings.setValue("settings/browser", c.setting);
    } else {
      settings.remove("settings/browser");
    }
    // Flushes the value to storage before ChosenBrowserVariant reads the settings.
    settings.sync();
    EXPECT_EQ(ChosenBrowserVariant(), c.expected);
  }
  // Leaves QF_BROWSER unset so later tests do not inherit the last case's value.
  unsetenv("QF_BROWSER");
}

TEST(BrowserLibrary, AWindowWithoutAnApplicationObjectCountsAsClosed) {
  setenv("QF_BROWSER", "webengine", 1);
  IBrowser_V2 *browser = nullptr;
  // QF_BROWSER forces the WebEngine variant, and GetBrowser answers 0 on success. No application
  // object exists here, so RunUntil must treat the window as closed and return.
  EXPECT_EQ(GetBrowser(nullptr, &browser), 0);
  ASSERT_NE(browser, nullptr);
  browser->LoadUrl("http://127.0.0.1:1/");
  browser->RunUntil(nullptr, nullptr);  // would wait for ever for a window
  browser->Release();
  unsetenv("QF_BROWSER");
}
