// The window's side of the account session (start with a remembered sign-in,
// forced sign-out, quit), update offers and checks, the selection-dependent
// buttons, and the boxes worker threads ask for.
#include <QClipboard>
#include <QDesktopServices>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <thread>
#include <utility>

#include "account/remembered_login.h"
#include "core/events/posted_events.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/pagerecorder/page_recorder.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/second_start.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/launch/external_launch.h"
#include "ui/mainwindow/kv_user.h"
#include "ui/mainwindow/profile_roles.h"

namespace {

// Fixture for the window's session tests. Each test makes the window itself with MakeWindow.
// TearDown removes the remembered sign-in and the "settings" group before the fixture's own
// cleanup, so a saved login or an update choice from one test cannot reach the next.
class Session : public WindowTest {
 protected:
  // Saves a remembered sign-in for "test-token" and then clears the core's token. Afterwards a
  // token of "test-token" can only have come from a start that read the saved login. It needs a
  // window that has already been made.
  void Remember() {
    KvCore *core = window->GetCore();
    core->SetToken("test-token");
    // EncryptLogin is only reached once the core reports a device id, so the saved login is never
    // made without one.
    ASSERT_FALSE(core->GetDeviceId().empty());
    ASSERT_TRUE(SaveRememberedLogin(core->EncryptLogin()));
    core->SetToken("");
  }
  void TearDown() override {
    RemoveRememberedLogin();
    QSettings().remove("settings");
    WindowTest::TearDown();
  }
  // Makes a source folder under dir and adds a local profile named after name, with a destination
  // beside the source. Returns the guid from AddProfile, which Row and Profile later use to find
  // the profile.
  std::string Manual(const std::string &name) {
    MakeFolder(dir / (name + "-src"));
    return AddProfile(LocalProfile(name, dir / (name + "-src"), dir / (name + "-dst")));
  }
  // Delivers an update offer to the window at once. The event is posted, then only events of its
  // type are flushed with sendPostedEvents, so the window has handled it when Offer returns and
  // the labels can be checked straight away. An offer with an empty version hides the update
  // label.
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

// Starts with a remembered sign-in and shows the window. The window must list the profile and hold
// the saved token. It must also hand its own native window id to the core as the parent window.
TEST_F(Session, StartWithARememberedSignInShowsTheSignedInWindow) {
  MakeWindow();
  const std::string guid = Manual("Remembered");
  Remember();
  // false asks for a visible start; true, as in the next test, is the tray start that stays
  // hidden.
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible() && Row(guid); }));
  EXPECT_EQ(window->GetCore()->GetToken(), "test-token");
  EXPECT_EQ(window->AccountPanel()->Button()->text(), "user@example.com");
  EXPECT_EQ(window->GetParentWindow(), static_cast<int>(window->winId()));
}

// In a tray start nothing is signed in until the window is opened. The token stays empty and the
// parent window id stays 0; only after ActivateFromTray does the remembered token appear.
TEST_F(Session, TrayStartStaysHiddenUntilOpenedFromTheTray) {
  MakeWindow();
  Remember();
  window->ShowOnStart(true);
  // A single pass of the event loop, so the checks below see the state before any tray action.
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->GetCore()->GetToken().empty());
  EXPECT_EQ(window->GetParentWindow(), 0);
  window->ActivateFromTray();  // the tray's "&Open"
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible(); }));
  EXPECT_EQ(window->GetCore()->GetToken(), "test-token");
}

// Each opener runs against a freshly minimised window. Within the 10 given to ProcessUntil it must
// show the window unminimised, and the window must then be the active one.
TEST_F(Session, EveryWayOfOpeningRestoresAMinimisedWindow) {
  MakeWindow();
  SignIn();
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible(); }));
  const std::pair<const char *, std::function<void()>> openers[] = {
      {"tray \"&Open\"", [&] { window->ActivateFromTray(); }},
      {"left click on the tray icon", [&] { window->OnTrayActivated(QSystemTrayIcon::Trigger); }},
      // A second start: the instance channel posts this to every top-level widget.
      {"second start", [&] { PostKvEvent<KvShowEvent>(window.get(), true); }},
      {"balloon click", [&] { window->messageClicked(); }},
  };
  for (const auto &opener : openers) {
    window->showMinimized();
    // The test waits for the minimise, so each opener starts from a minimised window. The opener's
    // name is streamed into any failure message.
    ASSERT_TRUE(ProcessUntil([&] { return window->isMinimized(); })) << opener.first;
    opener.second();
    EXPECT_TRUE(ProcessUntil([&] { return window->isVisible() && !window->isMinimized(); }, 10))
        << opener.first;
    EXPECT_TRUE(window->windowState() & Qt::WindowActive) << opener.first;
  }
}

// Starts signed in from the remembered login, then runs the forced sign-out through the account
// panel's Logout. Because the site is set to page mode, the sign-in page that follows needs a
// person, so it closes.
TEST_F(Session, ForcedSignOutForgetsTheAccountAndAsksForASignInAgain) {
  MakeWindow();
  // The sign-in page shown after the sign-out needs a person: it closes.
  site.SetLoginMode(FakeAccountSite::LoginMode::Page);
  const std::string guid = Manual("Mine");
  Remember();
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible() && Row(guid); }));
  window->OnLogoutLink();  // the account panel's "Logout"
  // After the sign-out the window is hidden but enabled again. The sign-in page then makes exactly
  // one request to the fake site. The saved login, the profile and every row in syncobj are gone.
  ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible() && window->isEnabled(); }));
  EXPECT_TRUE(window->GetCore()->GetToken().empty());
  ASSERT_TRUE(ProcessUntil([&] { return site.LoginRequests().size() == 1; }));
  EXPECT_FALSE(HasRememberedLogin());
  EXPECT_EQ(window->Profile(guid), nullptr);
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 0);
  // Signed out, the tray's "Logou&t" does nothing.
  window->OnLogout();
  EXPECT_TRUE(window->isEnabled());
}

// OnQuit disables the window at once. The test then expects RunUntilQuit to report that the event
// loop ended.
TEST_F(Session, QuitStopsTheRunsAndEndsTheEventLoop) {
  MakeWindow();
  SignIn();
  window->OnQuit();
  EXPECT_FALSE(window->isEnabled());
  EXPECT_TRUE(RunUntilQuit());
}

// The offer's addresses are escaped inside the labels' HTML. For "a=1&b=<2>", & becomes &amp; and
// < and > become &lt; and &gt;. With begintimer false no page opens, even after a pass of the
// event loop.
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
  // An address that is not https is refused. After the pass of the event loop, the recorder
  // therefore holds only the https download page.
  Offer("9.9", "http://dl.example/setup", "", false, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(pages.opened, QStringList({"https://dl.example/setup"}));
}

// A forced offer with automatic updates off in the settings asks exactly once. After the No, the
// program quits and no page opens.
TEST_F(Session, AForcedUpdateWithoutAutomaticUpdatesQuitsWhateverTheAnswer) {
  MakeWindow();
  PageRecorder pages;
  // Setting settings/autoupdate to false makes the forced offer ask a question instead of going
  // straight to the download.
  QSettings().setValue("settings/autoupdate", false);
  BoxScript boxes({QMessageBox::No});
  Offer("9.9", "https://dl.example/setup", "", true, true);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 9.9 is now available. Update now?");
  EXPECT_TRUE(RunUntilQuit());
  EXPECT_TRUE(pages.opened.isEmpty());
}

TEST_F(Session, AForcedUpdateTheUserAcceptsShowsARefusedAddressBeforeTheProgramQuits) {
  MakeWindow();
  PageRecorder pages;
  QSettings().setValue("settings/autoupdate", false);
  // The clipboard is cleared so that the text read later can only have come from the box's Copy.
  QApplication::clipboard()->clear();
  // The program ends with the box: Copy leaves it open, so that the address
  // can be pasted while it is; OK ends it, and then the program.
  std::vector<ShownAddress> shown;
  bool openAfterCopy = false;
  QString copied;
  BoxScript boxes({QMessageBox::Yes});
  // Returns false for any box that CopyShownAddress does not handle. For the box showing the
  // address, it records whether the box is still open after Copy and what the clipboard then
  // holds. It then clicks OK, which ends that box and the program.
  boxes.OnBox([&](QMessageBox *box) {
    if (!CopyShownAddress(box, &shown)) return false;
    openAfterCopy = box->isVisible();
    copied = QApplication::clipboard()->text();
    if (QAbstractButton *ok = box->button(QMessageBox::Ok)) ok->click();
    return true;
  });
  // The forced offer is accepted, but its http address is refused. The address is shown in a
  // second box before the quit, and no page opens.
  Offer("9.9", "http://dl.example/setup", "", true, true);
  EXPECT_TRUE(RunUntilQuit());
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 9.9 is now available. Update now?");
  ASSERT_EQ(shown.size(), 1u) << "the refused download address is shown";
  EXPECT_TRUE(shown[0].text.contains("not an https address")) << shown[0].text.toStdString();
  EXPECT_EQ(shown[0].address, "http://dl.example/setup");
  EXPECT_TRUE(openAfterCopy) << "Copy closed the box the program ends with";
  EXPECT_EQ(copied, "http://dl.example/setup");
  EXPECT_TRUE(pages.opened.isEmpty());
}

// A second start while the box the program ends with is open: the window
// behind the box stays disabled, as it does from the quit on.
TEST_F(Session, ASecondStartWhileTheQuitTimeBoxIsOpenLeavesTheWindowDisabled) {
  MakeWindow();
  SignIn();
  // The listening channel is made after the sign-in and before the offer, so it is running while
  // the quit-time box is open.
  RunningInstance instance;
  QSettings().setValue("settings/autoupdate", false);
  bool boxShown = false, handled = false, enabledBehindTheBox = false;
  BoxScript boxes({QMessageBox::Yes});
  boxes.OnBox([&](QMessageBox *box) {
    // Only the box with the shown address field is taken. While that box is still open, the second
    // start is made and the window's enabled state is read. OK then ends the box and the program.
    if (!ShownAddressField(box)) return false;
    boxShown = true;
    // SecondStart spins the event loop through ProcessUntil with a limit of 30, so the show
    // command can reach the window even though the box is open.
    handled = instance.SecondStart(window.get());
    enabledBehindTheBox = window->isEnabled();
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  Offer("9.9", "http://dl.example/setup", "", true, true);
  EXPECT_TRUE(RunUntilQuit());
  ASSERT_TRUE(boxShown) << "the refused address was not shown";
  ASSERT_TRUE(handled) << "the window never got the second start";
  EXPECT_FALSE(enabledBehindTheBox);
  EXPECT_FALSE(window->isEnabled());
}

// The first check gets the server's answer as it stands, and the box reports the latest version as
// running. After the server is set to offer 2.0.0, the second check asks to update, and the script
// answers No.
TEST_F(Session, CheckUpdateFromTheTray) {
  MakeWindow();
  BoxScript boxes({QMessageBox::Ok, QMessageBox::No});
  // The answer is shown when it comes: the check runs in the background.
  window->OnCheckUpdate();
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() == 1; }));
  server.SetLatestAnswer(R"({"version":"2.0.0","release_note_url":"","download_url":)"
                         R"("https://dl.example/2","build":200,"is_beta":false,"force_update":false})");
  window->OnCheckUpdate();
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() == 2; }));
  EXPECT_EQ(boxes.Seen()[0].text, "Latest version of Quillfern is running.");
  EXPECT_EQ(boxes.Seen()[1].text, "Quillfern 2.0.0 is now available. Update now?");
}

TEST_F(Session, CheckUpdateAsksOnce) {
  MakeWindow();
  // Waiting for the pool lets the window's start-up check finish, so its request is already
  // counted before asked is taken.
  QThreadPool::globalInstance()->waitForDone();  // the window's own check in the background
  PageRecorder pages;
  // Yes is the one answer: the update starts (no updater here: the download
  // page opens) without a second question or another look-up.
  server.SetLatestAnswer(R"({"version":"2.0.0","release_note_url":"","download_url":)"
                         R"("https://dl.example/2","build":200,"is_beta":false,"force_update":false})");
  {
    BoxScript boxes({QMessageBox::Yes});
    // Count taken before the check. Exactly one more LatestVersion request shows that Yes started
    // the update without a second look-up.
    const size_t asked = server.Requests(FakeAccountServer::Call::LatestVersion).size();
    window->OnCheckUpdate();
    ASSERT_TRUE(ProcessUntil([&] { return !pages.opened.isEmpty(); }));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 2.0.0 is now available. Update now?");
    EXPECT_EQ(pages.opened, QStringList({"https://dl.example/2"}));
    EXPECT_EQ(server.Requests(FakeAccountServer::Call::LatestVersion).size(), asked + 1);
  }
}

TEST_F(Session, CheckUpdateSaysWhenItCannotAsk) {
  MakeWindow();
  QThreadPool::globalInstance()->waitForDone();  // the window's own check in the background
  // A check that gets no answer, or a bad one, says so instead of nothing.
  const struct {
    std::function<void()> arrange;
    const char *box;
  } cases[] = {
      {[&] { server.SetLatestAnswer("<html>no route</html>"); }, "The update check failed."},
      {[&] { server.Fail(FakeAccountServer::Call::LatestVersion, FakeAccountServer::Failure::Dropped(), -1); },
       "Can not connect to Quillfern server."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.box);
    c.arrange();
    // A new BoxScript for each case, so Count starts from zero every time.
    BoxScript boxes({QMessageBox::Ok});
    window->OnCheckUpdate();
    ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() == 1; }));
    EXPECT_EQ(boxes.Seen()[0].title, "Check update");
    EXPECT_EQ(boxes.Seen()[0].text, c.box);
  }
}

// Keeps the update offers posted to the window.
class OfferCatcher : public QObject {
 public:
  // Installs its filter on construction and removes it in the destructor, so a catcher must be
  // destroyed before the window it watches.
  explicit OfferCatcher(QObject *window) : window_(window) { window->installEventFilter(this); }
  ~OfferCatcher() override { window_->removeEventFilter(this); }
  bool eventFilter(QObject *, QEvent *event) override {
    if (!QfUpdateOfferEvent::Is(event)) return false;
    // The window's own start-up check (with the timer) is let through.
    const _QFUPDATEINFO &offer = static_cast<QfUpdateOfferEvent *>(event)->payload;
    // Offers with begintimer pass through to the window. Every other offer is kept, and returning
    // true stops the window from handling it.
    if (offer.begintimer) return false;
    offers.push_back(offer);
    return true;
  }
  std::vector<_QFUPDATEINFO> offers;

 private:
  QObject *window_;
};

// Each CheckUpdate(false) call posts one offer, which the catcher takes. In these cases 1.1.146 is
// the running version, so offers of the same or an older version come back with an empty version.
TEST_F(Session, CheckUpdatePostsWhatTheServerOffers) {
  MakeWindow();
  const char *latest = R"({"version":"%1","release_note_url":"https://n.example/","download_url":)"
                       R"("https://dl.example/%1","build":1,"is_beta":%2,"force_update":false})";
  const struct {
    QString version;
    bool beta, askBeta;
    QString offered;  // "" for no newer build
  } cases[] = {
      {"1.2.0", false, false, "1.2.0"},  // newer
      {"1.1.146", false, false, ""},     // the running one
      {"1.0.9", false, false, ""},       // older
      {"1.3.0", true, true, "1.3.0"},    // a beta, asked for
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version.toStdString());
    // This setting decides the include_beta query parameter, which is checked against the last
    // LatestVersion request below.
    QSettings().setValue("settings/updatetobeta", c.askBeta);
    server.SetLatestAnswer(QString(latest).arg(c.version, c.beta ? "true" : "false").toStdString());
    OfferCatcher caught(window.get());
    EXPECT_TRUE(window->CheckUpdate(false));
    // Flushes only update offers, so the one posted by the check reaches the catcher before the
    // checks below.
    QCoreApplication::sendPostedEvents(window.get(), QfUpdateOfferEvent::EventType());
    ASSERT_EQ(caught.offers.size(), 1u);
    EXPECT_EQ(caught.offers[0].version, c.offered);
    if (!c.offered.isEmpty()) {
      EXPECT_EQ(caught.offers[0].download_url, "https://dl.example/" + c.version);
      EXPECT_EQ(caught.offers[0].is_beta, c.beta);
    }
    const std::vector<FakeRequest> asked = server.Requests(FakeAccountServer::Call::LatestVersion);
    EXPECT_EQ(asked.back().QueryParams().at("include_beta"), c.askBeta ? "true" : "false");
  }
  // The server does not answer: no offer, no box.
  server.Fail(FakeAccountServer::Call::LatestVersion, FakeAccountServer::Failure::Dropped(), -1);
  OfferCatcher caught(window.get());
  BoxScript boxes;
  EXPECT_TRUE(window->CheckUpdate(false));
  QCoreApplication::sendPostedEvents(window.get(), QfUpdateOfferEvent::EventType());
  // Either no offer or an offer with an empty version counts as no offer. No box may appear,
  // unlike OnCheckUpdate, which reports a failure in a box.
  EXPECT_TRUE(caught.offers.empty() || caught.offers[0].version.isEmpty());
  EXPECT_EQ(boxes.Count(), 0u);
}

// With one row selected, run-now, remove and configure are enabled. Checking the history button
// switches ctlMain to tab 1 and disables run-now and remove. Unchecking it returns to tab 0, and
// an empty selection disables run-now and configure.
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
  // The row's guid role holds a fresh guid that no profile has. OnSyncConfig finds no profile,
  // asks, and the scripted Yes removes the row.
  auto *stale = new QTreeWidgetItem(window->Form().syncobj);
  stale->setData(0, ProfileGuidRole, QString::fromStdString(NewGuid()));
  Select({stale->data(0, ProfileGuidRole).toString().toStdString()});
  BoxScript boxes({QMessageBox::Yes});
  window->OnSyncConfig();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Sync configuration not found");
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 0);
}

// Each BlockingQueuedConnection call holds the worker until the GUI thread has run the slot and
// answered its box, so each return value is set before the next call starts.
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
  // failed only becomes nonzero once the second slot has returned. join comes after this loop
  // because joining first would block the GUI thread that both blocked calls are waiting on.
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() == 2 && failed != 0; }));
  worker.join();
  EXPECT_EQ(asked, QMessageBox::Yes);
  EXPECT_EQ(failed, QMessageBox::Retry);
  // The title argument appears as the box's main text and the message as its informative text.
  // ShowFailSelection builds its informative text from the count it is given.
  EXPECT_EQ(boxes.Seen()[0].text, "Title");
  EXPECT_EQ(boxes.Seen()[0].informative, "Message");
  EXPECT_EQ(boxes.Seen()[1].informative, "3 file(s) did not sync correctly.");
}

// OpenWebPage refuses file and javascript addresses and opens the http one. StartUpdater refuses
// both http and ftp addresses. The recorder ends up holding the single page that opened.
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

