// The push connection against the fake push channel (the report it sends,
// messages that arrive, reconnection, a refused token) and the handlers of
// the push operations, message by message.
#include <QClipboard>
#include <QSettings>

#include <vector>

#include "account/remembered_login.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/pagerecorder/page_recorder.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/window_fixture.h"

namespace {

// Counts (and keeps from the window) the forced sign-outs posted to it, and
// records the balloons of its tray.
class Observer : public QObject {
 public:
  // Balloons are recorded as "title|text", so a balloon without a title starts with "|".
  explicit Observer(Quillfern &window) : window_(window) {
    window.installEventFilter(this);
    QObject::connect(window.Tray(), &TrayIcon::BalloonShown, this,
                     [this](const QString &title, const QString &text) {
                       balloons << (title + "|" + text);
                     });
  }
  // Holds a reference to the window, so the window must outlive the observer.
  ~Observer() override { window_.removeEventFilter(this); }
  // Returning true swallows each sign-out event, so the window never acts on it and its token
  // stays set; any other event passes through.
  bool eventFilter(QObject *, QEvent *event) override {
    if (!KvSignOutEvent::Is(event)) return false;
    ++signOuts;
    return true;
  }
  int signOuts = 0;
  QStringList balloons;

 private:
  Quillfern &window_;
};

class Push : public WindowTest {
 protected:
  // Waits until the fake channel has had a handshake and received a first message, the device
  // report.
  void SignInAndConnect() {
    SignIn();
    ASSERT_TRUE(ProcessUntil([&] { return push.Handshakes() >= 1 && !push.Received().empty(); }));
  }
  // Delivers one message to the window's handler and lets its events run.
  void Deliver(const std::string &text) {
    // Calls the handler directly, without the socket; sending the posted events makes their
    // effects visible before returning.
    window->OnPushMessage(text.c_str());
    QCoreApplication::sendPostedEvents(window.get());
  }
};

TEST_F(Push, AfterSignInTheConnectionReportsTheDevice) {
  MakeWindow();
  SignInAndConnect();
  // The first message received is the report, whose msg_id is the token.
  JsonObject report(push.Received().front().c_str());
  EXPECT_EQ(report.Get("/op").AsString(), "report");
  EXPECT_EQ(report.Get("/msg_id").AsString(), "test-token");
  EXPECT_EQ(report.Get("/app_name").AsString(), "Quillfern");
  EXPECT_EQ(report.Get("/device_guid").AsString(), window->GetCore()->GetDeviceId());
  // A message from the service reaches the handlers.
  Observer seen(*window);
  push.Send(R"({"op":"item_added","message":"A profile was added"})");
  // Send goes over the socket, so the balloon arrives only once the event loop runs.
  ASSERT_TRUE(ProcessUntil([&] { return !seen.balloons.isEmpty(); }));
  EXPECT_EQ(seen.balloons, QStringList({"|A profile was added"}));
}

// A report_ack counts only when reply_to is our token. It signs out when result is false, when the
// device is not activated, or when it has neither field. deactivate and delete act only on our own
// device_guid. A new_version balloon appears only for this program's name and a numeric build
// above the current build.
TEST_F(Push, MessagesLeadToEventsBalloonsAndSignOuts) {
  MakeWindow();
  SignIn();
  const std::string device = window->GetCore()->GetDeviceId();
  const struct {
    std::string message;
    int signOuts;
    QStringList balloons;
  } cases[] = {
      {R"({"op":"logout","message":"Signed out elsewhere"})", 1, {"|Signed out elsewhere"}},
      {R"({"op":"item_created"})", 0, {}},
      {R"({"op":"item_status","message":"Status"})", 0, {"|Status"}},
      {R"({"op":"activate"})", 0, {}},
      {R"({"op":"report_ack","reply_to":"other-token","result":false})", 0, {}},
      {R"({"op":"report_ack","reply_to":"test-token","result":true,"message":"ok"})", 0, {"|ok"}},
      {R"({"op":"report_ack","reply_to":"test-token","result":false})", 1, {}},
      {R"({"op":"report_ack","reply_to":"test-token","device_exists":true,"device_activated":true})",
       0, {}},
      {R"({"op":"report_ack","reply_to":"test-token","device_exists":true,"device_activated":false})",
       1, {}},
      {R"({"op":"report_ack","reply_to":"test-token"})", 1, {}},
      {R"({"op":"deactivate","device_guid":"another-device","message":"x"})", 0, {}},
      {R"({"op":"deactivate","device_guid":")" + device + R"(","message":"Off"})", 1, {"|Off"}},
      {R"({"op":"delete","device_guid":")" + device + R"("})", 1, {}},
      {R"({"op":"delete"})", 0, {}},
      // A newer build of this program: the tray's news, never the message.
      {R"({"op":"new_version","app_name":"Quillfern","build":147,"version":"1.1.147","message":"m"})",
       0, {"Quillfern Update|Quillfern version 1.1.147 released."}},
      {R"({"op":"new_version","app_name":"Quillfern","build":146,"version":"1.1.146"})", 0, {}},
      {R"({"op":"new_version","app_name":"Mossleaf","build":900,"version":"9"})", 0, {}},
      {R"({"op":"new_version","app_name":"Quillfern","build":"x"})", 0, {}},
      // Not JSON, no op, an op of no one, a message that is no text.
      {R"({"op":)", 0, {}},
      {R"({"message":"no op"})", 0, {}},
      {R"([1,2])", 0, {}},
      {R"({"op":"unheard_of","message":"x"})", 0, {}},
      {R"({"op":"item_added","message":{"text":1}})", 0, {}},
  };
  // A fresh Observer per case starts its counts at zero; since sign-outs are swallowed, the token
  // must still be set after each case.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    Observer seen(*window);
    Deliver(c.message);
    EXPECT_EQ(seen.signOuts, c.signOuts);
    EXPECT_EQ(seen.balloons, c.balloons);
    EXPECT_EQ(window->GetCore()->GetToken(), "test-token");
  }
  EXPECT_TRUE(log.Contains("[QUILLFERN ] Invalid op received : unheard_of"));
  // Without an op the name is empty.
  EXPECT_EQ(log.Count("[QUILLFERN ] Invalid op received : "), 2u);
  // At least one malformed case is logged as an exception rather than as an invalid op.
  EXPECT_TRUE(log.Contains("[QUILLFERN ] Exception while process message"));
}

// The build compared is the last part of the program's version: with 1.1.200, build 147 is ignored
// and 201 is shown. The version is then set back to 1.1.146, the value the earlier cases compare
// against.
TEST_F(Push, TheBuildComparedComesFromTheProgramsVersion) {
  MakeWindow();
  QCoreApplication::setApplicationVersion("1.1.200");
  Observer seen(*window);
  Deliver(R"({"op":"new_version","app_name":"Quillfern","build":147,"version":"1.1.147"})");
  Deliver(R"({"op":"new_version","app_name":"Quillfern","build":201,"version":"1.1.201"})");
  QCoreApplication::setApplicationVersion("1.1.146");
  EXPECT_EQ(seen.balloons, QStringList({"Quillfern Update|Quillfern version 1.1.201 released."}));
}

// Only the system browser with an https address that has a host opens. file and javascript
// addresses, hostless http and https addresses, another browser, and a missing browser all open
// nothing.
TEST_F(Push, PagesOpenOnlyForWebAddresses) {
  MakeWindow();
  PageRecorder pages({"http", "https", "file"});
  for (const char *message :
       {R"({"op":"open_url","browser":"system","url":"https://example.com/news?a=1"})",
        R"({"op":"open_url","browser":"system","url":"file:///etc/passwd"})",
        R"j({"op":"open_url","browser":"system","url":"javascript:alert(1)"})j",
        // http without a host is a local file to a browser.
        R"({"op":"open_url","browser":"system","url":"http:/etc/passwd"})",
        R"({"op":"open_url","browser":"system","url":"http:///etc/passwd"})",
        R"({"op":"open_url","browser":"system","url":"https:///etc/passwd"})",
        R"({"op":"open_url","browser":"elsewhere","url":"https://example.com/other"})",
        R"({"op":"open_url","url":"https://example.com/none"})"})
    Deliver(message);
  EXPECT_EQ(pages.opened, QStringList({"https://example.com/news?a=1"}));
}

TEST_F(Push, APageNoBrowserOpensIsShownToCopy) {
  MakeWindow();
  // No page recorder: the offscreen platform opens nothing.
  QApplication::clipboard()->clear();
  std::vector<ShownAddress> shown;
  BoxScript boxes;
  // The hook copies the shown address into shown and onto the clipboard, handling the box itself.
  boxes.OnBox([&](QMessageBox *box) { return CopyShownAddress(box, &shown); });
  Deliver(R"({"op":"open_url","browser":"system","url":"https://example.com/news?a=1"})");
  // Waits until a box has been seen and no modal widget remains open.
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() >= 1 && !QApplication::activeModalWidget(); }));
  ASSERT_EQ(shown.size(), 1u) << "the page is shown when no browser opens it";
  EXPECT_EQ(shown[0].address, "https://example.com/news?a=1");
  EXPECT_EQ(QApplication::clipboard()->text(), "https://example.com/news?a=1");
}

TEST_F(Push, ARemovedProfileLosesItsHistoryOnlyWhenItIsOurs) {
  MakeWindow();
  MakeFolder(dir / "src");
  const std::string mine = AddProfile(LocalProfile("Mine", dir / "src", dir / "dst"));
  const std::string other = NewGuid();
  // Each profile's history holds one copied file.
  auto copied = [](const std::string &guid) {
    QHash<QString, _SYNCED_FILE> rows;
    FileDB(guid.c_str()).GetFiles(rows);
    return rows.size();
  };
  // Both guids get one copied file, including the one that is not a profile.
  for (const std::string &guid : {mine, other}) {
    _SYNCED_FILE file;
    file.id = "/a.txt";
    file.length = 1;
    file.moddate = "2024-01-01T00:00:00.000Z";
    ASSERT_TRUE(FileDB(guid.c_str()).AddFile(file));
  }
  SignIn();
  // Waits until our profile has been loaded from the account.
  ASSERT_TRUE(ProcessUntil([&] { return window->Profile(mine) != nullptr; }));
  // An id that is not one of our profiles reaches no table, whatever it holds.
  Deliver(R"({"op":"item_removed","item_guid":")" + other + R"("})");
  Deliver(R"({"op":"item_removed","item_guid":"x\"; DROP TABLE sync_history; --"})");
  Deliver(R"({"op":"item_removed"})");
  // Neither history lost its row to the three deliveries above.
  EXPECT_EQ(copied(other), 1);
  EXPECT_EQ(copied(mine), 1);
  // Removing our own profile drops it from the window and empties its history only.
  Deliver(R"({"op":"item_removed","item_guid":")" + mine + R"("})");
  EXPECT_EQ(window->Profile(mine), nullptr);
  EXPECT_EQ(copied(mine), 0);
  EXPECT_EQ(copied(other), 1);
}

TEST_F(Push, ALostConnectionIsOpenedAgainWhileSignedInOnly) {
  MakeWindow();
  SignInAndConnect();
  // Close code 1000 is a normal close; the window still reconnects, giving a second handshake and
  // one open client.
  push.CloseClients(1000);
  ASSERT_TRUE(ProcessUntil([&] { return push.Handshakes() == 2 && push.OpenClients() == 1; }));
  EXPECT_TRUE(log.Contains("[QUILLFERN ] Quillfern server disconnected."));
  // Signed out: the connection is closed and not opened again (the sign-in
  // page that follows needs a person, so nobody signs in again).
  site.SetLoginMode(FakeAccountSite::LoginMode::Page);
  // The page login mode means nobody signs in again after this sign-out.
  window->OnLogoutLink();
  ASSERT_TRUE(ProcessUntil([&] { return window->GetCore()->GetToken().empty() && push.OpenClients() == 0; }));
  push.CloseClients(1000);
  ProcessUntil([] { return false; }, 1);  // many reconnection delays
  EXPECT_EQ(push.Handshakes(), 2);
  // Called directly while signed out, it returns 0.
  EXPECT_EQ(window->OnPushDisconnected(), 0);
}

TEST_F(Push, AServiceThatIsDownIsTriedAgain) {
  MakeWindow();
  // Port 1 on the local host refuses the connection, so each attempt ends disconnected.
  QSettings().setValue("QuillfernAccess/PushServer", "ws://127.0.0.1:1/push/");
  SignIn();
  ASSERT_TRUE(ProcessUntil([&] {
    // Three disconnections logged show repeated attempts, while the token is kept throughout.
    return log.Count("[QUILLFERN ] Quillfern server disconnected.") >= 3;
  }));
  EXPECT_EQ(window->GetCore()->GetToken(), "test-token");
}

TEST_F(Push, ARefusedTokenIsToldAndSignsOut) {
  MakeWindow();
  // The fake channel refuses every token during the handshake.
  push.RefuseAll(true);
  BoxScript boxes({QMessageBox::Ok});
  Observer seen(*window);
  SignIn();
  ASSERT_TRUE(ProcessUntil([&] { return seen.signOuts == 1; }));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Connection error");
  EXPECT_EQ(boxes.Seen()[0].text,
            "Connect to Quillfern server has failed. If the issue persists, please contact "
            "Quillfern support.");
  // The single refusal shows the window did not keep retrying a refused token.
  EXPECT_EQ(push.Refusals(), 1);
  // A close for a refused token after the opening says the same.
  push.RefuseAll(false);
  // A second Ok is queued for the box the coming close raises.
  boxes.Add(QMessageBox::Ok);
  window->ReconnectPush();
  ASSERT_TRUE(ProcessUntil([&] { return push.OpenClients() == 1; }));
  // Close code 4401 is handled like a refused token: a box and a sign-out, never the disconnected
  // log line.
  push.CloseClients(4401);
  ASSERT_TRUE(ProcessUntil([&] { return seen.signOuts == 2; }));
  EXPECT_EQ(boxes.Count(), 2u);
  EXPECT_FALSE(log.Contains("Quillfern server disconnected."));
}

}  // namespace

