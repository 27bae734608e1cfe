// The account sign-in in a real Qt WebEngine window on a virtual X display:
// the window loads the account site's page on loopback, the site sends it to
// the account scheme, the window hands that to the redirect listener, and the
// listener sends it back to the site's completion page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "common/qt_formatting.h"
#include "oauth2/kv_auth.h"
#include "tests/kit/xvfb_display.h"
#include "tests/oauth2/auth_test_support.h"

namespace {

XvfbDisplay *display = nullptr;

using WebEngineWindow = SignInPeers;

}  // namespace

TEST_F(WebEngineWindow, AccountSignInGoesThroughTheAccountSchemeAndBack) {
  if (!display->Running()) GTEST_SKIP() << "no virtual X display: " << display->Error();
  auto auth = Make<MossleafAuth>(account.BaseUrl().c_str());
  auth->SetURL(1, site.LoginUrl().c_str());
  auth->SetArg("app", "Quillfern");
  auth->SetParam("width", "640");
  auth->SetParam("height", "405");
  auth->SetParam("title", "Quillfern");
  RecordingCallback callback;
  ASSERT_TRUE(auth->Authorize(&callback));
  // The window lives on this (the GUI) thread: its events must run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return callback.Calls() > 0; }, 120000));
  EXPECT_EQ(callback.Wait(), 0);
  EXPECT_EQ(Result(*auth, "token"), site.IssuedToken());
  // The token reached the listener only through the window's account scheme.
  EXPECT_TRUE(log.Contains("[AUTH      ] User authorized"));
  auth.reset();
  // Let the window and its web profile go before the application does.
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char **argv) {
  PrimeQtFormatting();
  XvfbDisplay xvfb;
  display = &xvfb;
  ::testing::InitGoogleTest(&argc, argv);
  if (!xvfb.Running()) return RUN_ALL_TESTS();  // the test says why it skipped
  setenv("DISPLAY", xvfb.Name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("QF_BROWSER", "webengine", 1);
  // Chromium's sandbox refuses to run as root (as in CI); there is no GPU.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 1);
  // No OpenGL at all: pages are drawn in software, as on a machine without
  // a GPU driver.
  setenv("QT_XCB_GL_INTEGRATION", "none", 1);
  setenv("QT_QUICK_BACKEND", "software", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
