// The proxy library: the account server checked through the saved proxy, the
// application proxy it leaves set, and the dialog. The proxy's password
// never reaches the settings file.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "account/proxy_secrets.h"
#include "platform/proxy/proxy.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/fakehttp/test_proxy.h"
#include "tests/kit/xdg_sandbox.h"

namespace {

std::string Loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

// The settings file as it is on disk.
QByteArray SettingsFileText() {
  QSettings settings;
  settings.sync();
  QFile file(settings.fileName());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the dialog saves, written straight into the settings.
void SaveChoice(const QString &type, int port = 0, const QString &user = "") {
  QSettings settings;
  settings.setValue("proxy/type", type);
  settings.setValue("proxy/host", "127.0.0.1");
  settings.setValue("proxy/port", port);
  settings.setValue("proxy/user", user);
}

// Runs `fill` on the proxy dialog once it shows, then presses OK.
void OnProxyDialog(const std::function<void(QDialog *)> &fill) {
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, fill] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    fill(dialog);
    dialog->accept();
  });
  timer->start(0);
}

// The choice as the user makes it in the dialog (the only way to give a password).
void ChooseInDialog(const QString &typeName, int port, const QString &user, const QString &password) {
  OnProxyDialog([=](QDialog *dialog) {
    auto *type = dialog->findChild<QComboBox *>("ctlType");
    type->setCurrentIndex(type->findText(typeName));
    dialog->findChild<QLineEdit *>("ctlHost")->setText(" 127.0.0.1 ");
    dialog->findChild<QSpinBox *>("ctlPort")->setValue(port);
    dialog->findChild<QLineEdit *>("ctlUser")->setText(user);
    dialog->findChild<QLineEdit *>("ctlPassword")->setText(password);
  });
  ASSERT_EQ(SetProxy(nullptr), 0);
}

class ProxyLibrary : public ::testing::Test {
 protected:
  void SetUp() override { QSettings().remove("proxy"); }
  void TearDown() override {
    QSettings().remove("proxy");
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  }
  FakeHttpServer server;
};

TEST_F(ProxyLibrary, BaseUrlMustBeAWebAddressThatAnswers) {
  FakeHttpServer gone;
  const std::string closed = gone.Url();
  gone.Stop();
  struct Case {
    const char *name;
    std::string url;
    int result;
  } cases[] = {
      {"answers", server.Url(), 0},
      {"answers with an error status", server.Url("/missing"), 0},
      {"nobody listens", closed, 1},
      {"not a web address", "ftp://127.0.0.1/", 4},
      {"no host", "https://", 4},
      {"empty", "", 4},
  };
  for (const Case &c : cases) EXPECT_EQ(InitProxy(c.url.c_str()), c.result) << c.name;
  EXPECT_EQ(InitProxy(nullptr), 4);
}

TEST_F(ProxyLibrary, SavedHttpProxyCarriesTheCheckAndBecomesTheApplicationProxy) {
  TestProxy proxy;
  SaveChoice("http", proxy.Port());
  ASSERT_EQ(InitProxy(server.Url().c_str()), 0);
  ASSERT_FALSE(proxy.RequestLines().empty());
  EXPECT_EQ(proxy.RequestLines()[0], "CONNECT " + Loopback(server.Port()) + " HTTP/1.1");
  const QNetworkProxy applied = QNetworkProxy::applicationProxy();
  EXPECT_EQ(applied.type(), QNetworkProxy::HttpProxy);
  EXPECT_EQ(applied.hostName(), "127.0.0.1");
  EXPECT_EQ(applied.port(), proxy.Port());

  proxy.Stop();  // a saved proxy that is gone: the server cannot be reached
  EXPECT_EQ(InitProxy(server.Url().c_str()), 1);
}

TEST_F(ProxyLibrary, ProxyPasswordIsUsedButNeverWritten) {
  TestProxy proxy("puser", "p:secret");
  ChooseInDialog("HTTP", proxy.Port(), "puser", "wrong");
  EXPECT_EQ(InitProxy(server.Url().c_str()), 1) << "the proxy refuses a wrong password";
  ChooseInDialog("HTTP", proxy.Port(), "puser", "p:secret");
  EXPECT_EQ(InitProxy(server.Url().c_str()), 0);
  EXPECT_EQ(QNetworkProxy::applicationProxy().password(), "p:secret");
  const QByteArray stored = SettingsFileText();
  EXPECT_TRUE(stored.contains("puser"));
  EXPECT_FALSE(stored.contains("secret"));
}

// With the program's sealer bound, the password is stored sealed to the
// device: a restart (a new sealer, nothing in memory) still signs in to the
// proxy, the settings file never holds it in the clear, and another device
// cannot open it.
TEST_F(ProxyLibrary, ASealedPasswordSurvivesARestartAndIsNotReadable) {
  TestProxy proxy("puser", "p:secret word");
  {
    DeviceProxySecrets secrets(server.Url());
    secrets.Core().SetDiskSerialProvider([] { return std::string("QF-PROXY-DISK"); });
    Proxy_BindSecrets(&secrets);
    ChooseInDialog("HTTP", proxy.Port(), "puser", "p:secret word");
    Proxy_BindSecrets(nullptr);
  }
  const QByteArray stored = SettingsFileText();
  EXPECT_TRUE(stored.contains("puser"));
  EXPECT_FALSE(stored.contains("secret"));
  EXPECT_FALSE(QSettings().value("proxy/password").toString().isEmpty());

  // The next start of the program: a new sealer on the same device.
  DeviceProxySecrets restarted(server.Url());
  restarted.Core().SetDiskSerialProvider([] { return std::string("QF-PROXY-DISK"); });
  Proxy_BindSecrets(&restarted);
  EXPECT_EQ(InitProxy(server.Url().c_str()), 0);
  EXPECT_EQ(QNetworkProxy::applicationProxy().password(), "p:secret word");

  // The same settings on another device: no password, the proxy refuses.
  DeviceProxySecrets elsewhere(server.Url());
  elsewhere.Core().SetDiskSerialProvider([] { return std::string("ANOTHER-DISK"); });
  Proxy_BindSecrets(&elsewhere);
  EXPECT_EQ(InitProxy(server.Url().c_str()), 1);
  EXPECT_TRUE(QNetworkProxy::applicationProxy().password().isEmpty());
  Proxy_BindSecrets(nullptr);
}

TEST_F(ProxyLibrary, NoProxyAndSystemChoices) {
  SaveChoice("none");
  EXPECT_EQ(InitProxy(server.Url().c_str()), 0);
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);

  // An HTTP proxy without a port cannot be used: the system's stands in.
  SaveChoice("http", 0);
  EXPECT_EQ(InitProxy(server.Url().c_str()), 0);
  EXPECT_TRUE(QNetworkProxyFactory::usesSystemConfiguration());
  EXPECT_NE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
}

TEST_F(ProxyLibrary, DialogSavesAndAppliesTheChoice) {
  ChooseInDialog("SOCKS 5", 1080, "me", "");
  QSettings settings;
  EXPECT_EQ(settings.value("proxy/type").toString(), "socks5");
  EXPECT_EQ(settings.value("proxy/host").toString(), "127.0.0.1");
  EXPECT_EQ(settings.value("proxy/port").toInt(), 1080);
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::Socks5Proxy);
  EXPECT_EQ(QNetworkProxy::applicationProxy().user(), "me");
}

}  // namespace

int main(int argc, char **argv) {
  XdgSandbox sandbox;  // before the application reads any settings
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
