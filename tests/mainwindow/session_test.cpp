// The window's side of the account session (start with a remembered sign-in,
// forced sign-out, quit), update offers and checks, the selection-dependent
// buttons, and the boxes worker threads ask for.
#include <QDesktopServices>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <thread>

#include "account/remembered_login.h"
#include "core/events/posted_events.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/mainwindow/external_launch.h"
#include "ui/mainwindow/kv_user.h"
#include "ui/mainwindow/profile_roles.h"

namespace {

// Records the web pages the program hands to the user's browser.
class PageRecorder : public QObject {
  Q_OBJECT
 public:
  PageRecorder() {
    QDesktopServices::setUrlHandler("http", this, "Open");
    QDesktopServices::setUrlHandler("https", this, "Open");
  }
  ~PageRecorder() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
  }
  QStringList opened;
 public slots:
  void Open(const QUrl &url) { opened << url.toString(); }
};

// Runs the application's event loop until something quits it; false when
// nothing did within the time.
bool RunUntilQuit(int seconds = 60) {
  bool timedOut = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QCoreApplication::quit();
  });
  guard.start(seconds * 1000);
  QCoreApplication::exec();
  return !timedOut;
}

class Session : public WindowTest {
 protected:
  void Remember() {
    KvCore *core = window->GetCore();
    core->SetToken("test-token");
    ASSERT_FALSE(core->GetDeviceId().empty());
    ASSERT_TRUE(SaveRememberedLogin(core->EncryptLogin()));
    core->SetToken("");
  }
  void TearDown() override {
    RemoveRememberedLogin();
    QSettings().remove("settings");
    WindowTest::TearDown();
  }
  std::string Manual(const std::string &name) {
    MakeFolder(dir / (name + "-src"));
    return AddProfile(LocalProfile(name, dir / (name + "-src"), dir / (name + "-dst")));
  }
  void Offer(const char *version, const char *download, const char *notes, bool force,
             bool begintimer) {
    _QFUPDATEINFO offer;
    offer.version = version;
    offer.download_url = download;
    offer.release_note_url = notes;
    offer.force_update = force;
    offer.begintimer = begintimer;
    PostKvEvent<QfUpdateOfferEvent>(window.get(), offer);
    QCoreApplication::sendPostedEvents(window.get(), QfUpdateOfferEvent::EventType());
  }
};

TEST_F(Session, StartWithARememberedSignInShowsTheSignedInWindow) {
  MakeWindow();
  const std::string guid = Manual("Remembered");
  Remember();
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible() && Row(guid); }));
  EXPECT_EQ(window->GetCore()->GetToken(), "test-token");
  EXPECT_EQ(window->AccountPanel()->Button()->text(), "user@example.com");
  EXPECT_EQ(window->GetParentWindow(), static_cast<int>(window->winId()));
}

TEST_F(Session, TrayStartStaysHiddenUntilOpenedFromTheTray) {
  MakeWindow();
  Remember();
  window->ShowOnStart(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->GetCore()->GetToken().empty());
  EXPECT_EQ(window->GetParentWindow(), 0);
  window->ActivateFromTray();  // the tray's "&Open"
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible(); }));
  EXPECT_EQ(window->GetCore()->GetToken(), "test-token");
}

TEST_F(Session, ForcedSignOutForgetsTheAccountAndAsksForASignInAgain) {
  MakeWindow();
  const std::string guid = Manual("Mine");
  Remember();
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible() && Row(guid); }));
  window->OnLogoutLink();  // the account panel's "Logout"
  ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible() && window->isEnabled(); }));
  EXPECT_TRUE(window->GetCore()->GetToken().empty());
  EXPECT_FALSE(HasRememberedLogin());
  EXPECT_EQ(window->Profile(guid), nullptr);
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 0);
  // Signed out, the tray's "Logou&t" does nothing.
  window->OnLogout();
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(Session, QuitStopsTheRunsAndEndsTheEventLoop) {
  MakeWindow();
  SignIn();
  window->OnQuit();
  EXPECT_FALSE(window->isEnabled());
  EXPECT_TRUE(RunUntilQuit());
}

TEST_F(Session, UpdateOffersSetTheLinksAndUpdateOnlyWhenAsked) {
  MakeWindow();
  PageRecorder pages;
  // Only the links, without the automatic update.
  Offer("9.9", "https://dl.example/q?a=1&b=<2>", "https://notes.example/", false, false);
  EXPECT_FALSE(window->Form().ctlUpdateInfo->isHidden());
  EXPECT_EQ(window->Form().ctlUpdateInfo->text(),
            "<a href=\"https://dl.example/q?a=1&amp;b=&lt;2&gt;\">A new version of Quillfern is "
            "available!</a>");
  EXPECT_EQ(window->Form().ctlReleaseNote->text(),
            "<a href=\"https://notes.example/\">What's new?</a>");
  QCoreApplication::processEvents();
  EXPECT_TRUE(pages.opened.isEmpty());
  Offer("", "", "", false, false);
  EXPECT_TRUE(window->Form().ctlUpdateInfo->isHidden());

  // With automatic updates the download starts (no updater here: the page
  // opens in the browser); an address that is not https is refused.
  Offer("9.9", "https://dl.example/setup", "", false, true);
  Offer("9.9", "http://dl.example/setup", "", false, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(pages.opened, QStringList({"https://dl.example/setup"}));
}

TEST_F(Session, AForcedUpdateWithoutAutomaticUpdatesQuitsWhateverTheAnswer) {
  MakeWindow();
  PageRecorder pages;
  QSettings().setValue("settings/autoupdate", false);
  BoxScript boxes({QMessageBox::No});
  Offer("9.9", "https://dl.example/setup", "", true, true);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 9.9 is now available. Update now?");
  EXPECT_TRUE(RunUntilQuit());
  EXPECT_TRUE(pages.opened.isEmpty());
}

TEST_F(Session, CheckUpdateFromTheTray) {
  MakeWindow();
  BoxScript boxes({QMessageBox::Ok, QMessageBox::No});
  window->OnCheckUpdate();
  server.SetLatestAnswer(R"({"version":"2.0.0","release_note_url":"","download_url":)"
                         R"("https://dl.example/2","build":200,"is_beta":false,"force_update":false})");
  window->OnCheckUpdate();
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Seen()[0].text, "Latest version of Quillfern is running.");
  EXPECT_EQ(boxes.Seen()[1].text, "Quillfern 2.0.0 is now available. Update now?");
}

TEST_F(Session, ButtonsFollowTheSelectionTheRunsAndTheHistoryButton) {
  MakeWindow();
  const std::string guid = Manual("Buttons");
  SignIn();
  auto &ui = window->Form();
  Select({guid});
  EXPECT_TRUE(ui.btnSyncNow->isEnabled());
  EXPECT_TRUE(ui.btnRemoveSync->isEnabled());
  EXPECT_TRUE(ui.btnSyncConfig->isEnabled());
  ui.btnViewHistory->setChecked(true);  // also shows the history tab
  EXPECT_EQ(ui.ctlMain->currentIndex(), 1);
  EXPECT_FALSE(ui.btnSyncNow->isEnabled());
  EXPECT_FALSE(ui.btnRemoveSync->isEnabled());
  ui.btnViewHistory->setChecked(false);
  EXPECT_EQ(ui.ctlMain->currentIndex(), 0);
  Select({});
  EXPECT_FALSE(ui.btnSyncNow->isEnabled());
  EXPECT_FALSE(ui.btnSyncConfig->isEnabled());
}

TEST_F(Session, AConfigurationWithoutItsProfileIsOfferedForRemoval) {
  MakeWindow();
  SignIn();
  auto *stale = new QTreeWidgetItem(window->Form().syncobj);
  stale->setData(0, ProfileGuidRole, QString::fromStdString(NewGuid()));
  Select({stale->data(0, ProfileGuidRole).toString().toStdString()});
  BoxScript boxes({QMessageBox::Yes});
  window->OnSyncConfig();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Sync configuration not found");
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 0);
}

TEST_F(Session, WorkerThreadsGetTheirAnswersFromBoxesOnTheWindow) {
  MakeWindow();
  BoxScript boxes({QMessageBox::Yes, QMessageBox::Retry});
  int asked = 0, failed = 0;
  std::thread worker([&] {
    QMetaObject::invokeMethod(window.get(), "MessageBox", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(int, asked), Q_ARG(QString, "Title"),
                              Q_ARG(QString, "Message"),
                              Q_ARG(QMessageBox::StandardButtons, QMessageBox::Yes | QMessageBox::No),
                              Q_ARG(QMessageBox::StandardButton, QMessageBox::No));
    QMetaObject::invokeMethod(window.get(), "ShowFailSelection", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(int, failed), Q_ARG(int, 3));
  });
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() == 2 && failed != 0; }));
  worker.join();
  EXPECT_EQ(asked, QMessageBox::Yes);
  EXPECT_EQ(failed, QMessageBox::Retry);
  EXPECT_EQ(boxes.Seen()[0].text, "Title");
  EXPECT_EQ(boxes.Seen()[0].informative, "Message");
  EXPECT_EQ(boxes.Seen()[1].informative, "3 file(s) did not sync correctly.");
}

TEST(ExternalLaunch, OnlyWebAddressesLeaveTheProgram) {
  PageRecorder pages;
  EXPECT_FALSE(OpenWebPage(QUrl("file:///etc/passwd")));
  EXPECT_FALSE(OpenWebPage(QUrl("javascript:alert(1)")));
  EXPECT_TRUE(OpenWebPage(QUrl("http://example.com/a")));
  EXPECT_FALSE(StartUpdater("http://example.com/setup", nullptr));
  EXPECT_FALSE(StartUpdater("ftp://example.com/setup", nullptr));
  EXPECT_EQ(pages.opened, QStringList({"http://example.com/a"}));
}

}  // namespace

#include "session_test.moc"
