// The account sign-in in a real Qt WebEngine window on a virtual X display:
// the window loads the account site's page on loopback, the site sends it to
// the account scheme, the window hands that to the redirect listener, and the
// listener sends it back to the site's completion page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/qt_formatting.h"
#include "oauth2/kv_auth.h"
#include "tests/kit/modal_script.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/webengine_desktop.h"
#include "tests/oauth2/auth_test_support.h"

namespace {

WebEngineDesktop *desktop = nullptr;

using WebEngineWindow = SignInPeers;

// The id of the bus a connection reaches (org.freedesktop.DBus.GetId).
std::string BusId(const QDBusConnection &connection) {
  const QDBusReply<QString> id = connection.interface()->call(QStringLiteral("GetId"));
  return id.isValid() ? id.value().toStdString() : "<" + id.error().message().toStdString() + ">";
}

}  // namespace

// Qt on X connects to the session bus while a window shows. It must reach the
// test's own bus: with none named, libdbus would fork this busy process to
// autolaunch one, and a child forked while another thread holds a lock of the
// sanitizer's allocator never gets to run the launcher, so the window's show
// (and the sign-in with it) would wait for ever.
TEST(VirtualDesktop, AWindowReachesTheTestsOwnSessionBus) {
  if (!desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << desktop->display.Error();
  ASSERT_TRUE(desktop->bus.Running()) << "no private session bus: " << desktop->bus.Error();
  QWidget window;
  window.show();
  const QDBusConnection session = QDBusConnection::sessionBus();
  ASSERT_TRUE(session.isConnected()) << session.lastError().message().toStdString();
  const QString probe = QStringLiteral("test bus probe");
  {
    const QDBusConnection ours =
        QDBusConnection::connectToBus(QString::fromStdString(desktop->bus.Address()), probe);
    ASSERT_TRUE(ours.isConnected()) << ours.lastError().message().toStdString();
    EXPECT_EQ(BusId(session), BusId(ours));
  }
  QDBusConnection::disconnectFromBus(probe);
}

TEST_F(WebEngineWindow, AccountSignInGoesThroughTheAccountSchemeAndBack) {
  if (!desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << desktop->display.Error();
  ASSERT_TRUE(desktop->bus.Running()) << "no private session bus: " << desktop->bus.Error();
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

// A web view that cannot start would end the whole process: as root with
// Chromium's sandbox on, or with Qt WebEngine's helper program missing. No
// window is made, the user is told why in a box, and the sign-in ends as a
// closed window ends it.
TEST_F(WebEngineWindow, AWindowThatCannotStartIsReportedAndTheSignInEnds) {
  if (!desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << desktop->display.Error();
  const bool root = getuid() == 0 || geteuid() == 0;
  TempDir dir;
  const struct {
    const char *name;
    const char *variable;
    std::string value;  // "" unsets it
    const char *why;    // part of the box's informative text
    bool rootOnly;      // only root cannot run Chromium's sandbox
  } cases[] = {
      {"as root with the sandbox on", "QTWEBENGINE_DISABLE_SANDBOX", "", "root", true},
      {"without the helper program", "QTWEBENGINEPROCESS_PATH", dir / "no-helper", "helper program is missing",
       false},
  };
  for (const auto &c : cases) {
    if (c.rootOnly && !root) continue;
    SCOPED_TRACE(c.name);
    const QByteArray before = qgetenv(c.variable);
    const bool wasSet = qEnvironmentVariableIsSet(c.variable);
    if (c.value.empty())
      qunsetenv(c.variable);
    else
      qputenv(c.variable, QByteArray::fromStdString(c.value));
    struct Restore {
      const char *variable;
      QByteArray value;
      bool set;
      ~Restore() { set ? qputenv(variable, value) : qunsetenv(variable); }
    } restore{c.variable, before, wasSet};
    ModalScript boxes({QMessageBox::Ok});
    auto auth = Make<MossleafAuth>(account.BaseUrl().c_str());
    auth->SetURL(1, site.LoginUrl().c_str());
    auth->SetArg("app", "Quillfern");
    RecordingCallback callback;
    ASSERT_TRUE(auth->Authorize(&callback));
    EXPECT_TRUE(QTest::qWaitFor([&] { return callback.Calls() > 0 && boxes.Count() > 0; }, 120000));
    EXPECT_NE(callback.Wait(), 0) << "no sign-in without a window";
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "A web page window could not be opened.");
    EXPECT_TRUE(boxes.Seen()[0].informative.contains(c.why)) << boxes.Seen()[0].informative.toStdString();
    auth.reset();
  }
}

int main(int argc, char **argv) {
  PrimeQtFormatting();
  WebEngineDesktop webEngineDesktop;
  desktop = &webEngineDesktop;
  ::testing::InitGoogleTest(&argc, argv);
  // The tests say why they skipped or failed.
  if (!desktop->Running()) return RUN_ALL_TESTS();
  setenv("QF_BROWSER", "webengine", 1);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
