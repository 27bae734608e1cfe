// The push layer against the fake push channel: what its owner is told of an
// opening, of a refused token (at the handshake or by a close), of any other
// end, and that an explicit Disconnect or Release tells nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include "common/aerror.h"
#include "platform/push/push.h"
#include "platform/push/push_address.h"
#include "tests/kit/fakeaccount/fake_account_server.h"
#include "tests/kit/fakeaccount/fake_push_channel.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/xdg_sandbox.h"

namespace {

constexpr int kWaitMs = 30000;

// The owner's side: every callback as one line, in order.
class Recorder : public QObject, public IPushCallback {
 public:
  explicit Recorder(std::string token = "test-token") : token_(std::move(token)) {}
  void OnPushConnected() override { calls << "connected"; }
  void OnPushConnectError(int error) override { calls << QStringLiteral("error %1").arg(error); }
  void OnPushMessage(const char *text) override { calls << QStringLiteral("message ") + text; }
  int OnPushDisconnected() override {
    calls << "disconnected";
    // An owner may let the object go from inside its own callback.
    if (releaseOnEnd && push) {
      push->Release();
      push = nullptr;
    }
    return 1;
  }
  const char *GetPushToken() override { return token_.c_str(); }

  bool Connect() {
    if (!push && GetPush(this, &push) != 0) return false;
    return push->Connect(this) == 0;
  }
  bool WaitFor(int count) {
    return QTest::qWaitFor([&] { return calls.size() >= count; }, kWaitMs);
  }
  ~Recorder() override {
    if (push) push->Release();
  }

  QStringList calls;
  IPush *push = nullptr;
  bool releaseOnEnd = false;

 private:
  std::string token_;
};

class PushLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    Push_BindLogger(&log);
    UseService(push.Url());
  }
  void TearDown() override {
    Push_BindLogger(nullptr);
    QSettings().remove("QuillfernAccess");
  }
  static void UseService(const std::string &url) {
    QSettings settings;
    settings.remove("QuillfernAccess");
    if (!url.empty()) settings.setValue("QuillfernAccess/PushServer", QString::fromStdString(url));
  }
  // Runs the event loop a while for anything that would still come.
  static void Settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  MemoryLogger log;
  FakeAccountServer server;
  FakePushChannel push{server};
};

TEST_F(PushLayer, AnOpenConnectionCarriesFramesBothWaysAndReportsItsEndOnce) {
  Recorder owner;
  ASSERT_TRUE(owner.Connect());
  ASSERT_TRUE(owner.WaitFor(1));
  EXPECT_EQ(owner.calls, QStringList({"connected"}));
  EXPECT_EQ(owner.push->Send(R"({"op":"report"})"), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !push.Received().empty(); }, kWaitMs));
  EXPECT_EQ(push.Received(), std::vector<std::string>({R"({"op":"report"})"}));
  push.Send(R"({"op":"logout","message":"é"})");
  ASSERT_TRUE(owner.WaitFor(2));
  EXPECT_EQ(owner.calls.last(), QString::fromUtf8(R"(message {"op":"logout","message":"é"})"));
  // A normal close is a disconnection (the owner connects again), reported
  // once; the owner may release the object from inside that report.
  owner.releaseOnEnd = true;
  push.CloseClients(1000);
  ASSERT_TRUE(owner.WaitFor(3));
  Settle();
  EXPECT_EQ(owner.calls, QStringList({"connected", QString::fromUtf8(R"(message {"op":"logout","message":"é"})"),
                                      "disconnected"}));
  EXPECT_EQ(owner.push, nullptr);
}

TEST_F(PushLayer, AnExplicitDisconnectOrReleaseReportsNothing) {
  Recorder owner;
  ASSERT_TRUE(owner.Connect());
  ASSERT_TRUE(owner.WaitFor(1));
  owner.push->Disconnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return push.OpenClients() == 0; }, kWaitMs));
  Settle();
  EXPECT_EQ(owner.calls, QStringList({"connected"}));
  EXPECT_EQ(owner.push->Send("{}"), 1);  // nothing to send on
  // The same object opens again; releasing it closes without a report.
  ASSERT_TRUE(owner.Connect());
  ASSERT_TRUE(owner.WaitFor(2));
  owner.push->Release();
  owner.push = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return push.OpenClients() == 0; }, kWaitMs));
  Settle();
  EXPECT_EQ(owner.calls, QStringList({"connected", "connected"}));
  EXPECT_EQ(push.Handshakes(), 2);
}

TEST_F(PushLayer, ARefusedTokenIsReportedAsAuthFailedAndAnythingElseAsADisconnection) {
  // Refusals at the handshake.
  const struct {
    int status;
    QString report;
  } handshakes[] = {{401, QStringLiteral("error %1").arg(AUTH_FAILED)},
                    {403, QStringLiteral("error %1").arg(AUTH_FAILED)},
                    {500, "disconnected"},
                    {404, "disconnected"}};
  for (const auto &c : handshakes) {
    SCOPED_TRACE(c.status);
    push.RefuseAll(true, c.status);
    Recorder owner;
    ASSERT_TRUE(owner.Connect());
    ASSERT_TRUE(owner.WaitFor(1));
    Settle();
    EXPECT_EQ(owner.calls, QStringList({c.report}));
  }
  push.RefuseAll(false);
  // A token the account does not know, and none at all, are refused too.
  for (const char *token : {"unknown-token", ""}) {
    SCOPED_TRACE(token);
    Recorder owner(token);
    ASSERT_TRUE(owner.Connect());
    ASSERT_TRUE(owner.WaitFor(1));
    EXPECT_EQ(owner.calls, QStringList({QStringLiteral("error %1").arg(AUTH_FAILED)}));
  }
  // Closes after the opening.
  const struct {
    int code;
    QString report;
  } closes[] = {{4401, QStringLiteral("error %1").arg(AUTH_FAILED)},
                {4403, QStringLiteral("error %1").arg(AUTH_FAILED)},
                {1008, QStringLiteral("error %1").arg(AUTH_FAILED)},
                {1001, "disconnected"},
                {1011, "disconnected"}};
  for (const auto &c : closes) {
    SCOPED_TRACE(c.code);
    Recorder owner;
    ASSERT_TRUE(owner.Connect());
    ASSERT_TRUE(owner.WaitFor(1));
    push.CloseClients(c.code);
    ASSERT_TRUE(owner.WaitFor(2));
    Settle();
    EXPECT_EQ(owner.calls, QStringList({"connected", c.report}));
  }
}

TEST_F(PushLayer, AServiceThatCannotBeReachedIsADisconnection) {
  // Nothing listens there.
  UseService("ws://127.0.0.1:1/push/");
  Recorder down;
  ASSERT_TRUE(down.Connect());
  ASSERT_TRUE(down.WaitFor(1));
  Settle();
  EXPECT_EQ(down.calls, QStringList({"disconnected"}));
  // No usable address: refused at once, and reported so the owner's
  // reconnection keeps going.
  for (const std::string &url : {std::string("http://127.0.0.1/push/"), std::string()}) {
    SCOPED_TRACE(url);
    UseService(url);
    Recorder owner;
    EXPECT_FALSE(owner.Connect());
    EXPECT_EQ(owner.calls, QStringList({"disconnected"}));
  }
  EXPECT_TRUE(log.Contains("No push service address"));
}

TEST(PushAddress, TheAccountServersAddressGivesThePushService) {
  const struct {
    const char *server;
    const char *push;  // "" for none
  } cases[] = {{"http://127.0.0.1:8000", "ws://127.0.0.1:8000/push/"},
               {"https://account.example/api/?a=1#f", "wss://account.example/push/"},
               {"HTTPS://account.example", "wss://account.example/push/"},
               {"ftp://account.example", ""},
               {"account.example", ""},
               {"", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.server);
    const QUrl url = PushUrlForServer(QUrl(c.server));
    EXPECT_EQ(url.isValid() ? url.toString() : QString(), QString(c.push));
  }
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  XdgSandbox sandbox;
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  return RUN_ALL_TESTS();
}
