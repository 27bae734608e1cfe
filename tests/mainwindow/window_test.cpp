// The window as it comes up, its tray and jump list across language
// changes, events posted from other threads, and its teardown.
#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTranslator>
#include <QTreeWidget>

#include <chrono>
#include <thread>

#include "core/events/posted_events.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/mainwindow/jump_list.h"
#include "ui/mainwindow/kv_user.h"
#include "ui/mainwindow/taskbar_button.h"
#include "ui/mainwindow/tray_icon.h"

namespace {

// Every text of the program in "xx:" form, as a new language would give it.
class MarkingTranslator : public QTranslator {
 public:
  // Every text gets the "xx:" prefix whatever its context, so a widget not retranslated after a
  // language change still shows the bare source text.
  QString translate(const char *, const char *source, const char *, int) const override {
    return QStringLiteral("xx:") + QString::fromUtf8(source);
  }
  // With no file loaded, the base class would report itself empty.
  bool isEmpty() const override { return false; }
};

// Separators appear as "|", so a comparison checks the menu's layout as well as its texts.
QStringList MenuTexts(TrayIcon *tray) {
  QStringList texts;
  for (QAction *action : tray->contextMenu()->actions())
    texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
  return texts;
}

void SetNotify(bool on) {
  QSettings settings;
  settings.setValue("settings/notify", on);
}

}  // namespace

// The server reports the running version as a beta, and the title is expected to pick up that
// flag.
TEST_F(WindowTest, StartsHiddenWithTheFormInItsStartState) {
  server.SetVersionAnswer(R"({"version":"1.1.146","release_note_url":"","download_url":"",)"
                          R"("is_beta":true,"force_update":false})");
  Quillfern &w = MakeWindow();
  auto &ui = w.Form();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.objectName(), "quillfernClass");
  // The title stands with the local version until the server's record of
  // the running build says it is a beta.
  EXPECT_TRUE(ProcessUntil([&] { return w.windowTitle() == "Quillfern 1.1.146 beta"; }))
      << w.windowTitle().toStdString();
  // The mask drops the window type bits, so only the hint flags are compared.
  EXPECT_EQ(w.windowFlags() & ~Qt::WindowType_Mask,
            Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                Qt::WindowCloseButtonHint);
  EXPECT_EQ(ui.ctlMain->currentIndex(), 0);
  EXPECT_TRUE(ui.btnStopSync->isHidden());
  EXPECT_FALSE(ui.btnSyncNow->isEnabled());
  EXPECT_FALSE(ui.btnRemoveSync->isEnabled());
  EXPECT_FALSE(ui.btnSyncConfig->isEnabled());
  EXPECT_TRUE(ui.ctlUpdateInfo->isHidden());
  EXPECT_TRUE(ui.ctlReleaseNote->isHidden());
  EXPECT_TRUE(ui.btnViewHistory->isHidden());
  EXPECT_EQ(ui.syncobj->headerItem()->text(3), "Last Sync");
  EXPECT_EQ(ui.history->headerItem()->text(2), "Synced");
  EXPECT_EQ(ui.ctlMain->cornerWidget(Qt::TopRightCorner), w.AccountPanel());
  ASSERT_NE(w.FindProtocol("pebblefold"), nullptr);
  EXPECT_EQ(w.GetProtocols().count("pebblefold"), 1u);
  EXPECT_EQ(w.Taskbar(), nullptr);
  EXPECT_FALSE(w.IsBusy());

  ASSERT_NE(w.Tray(), nullptr);
  EXPECT_EQ(MenuTexts(w.Tray()),
            QStringList({"&Open", "&Check update", "Logou&t", "|", "&Quit"}));
  ASSERT_NE(w.Jumps(), nullptr);
  const auto &categories = w.Jumps()->Categories();
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0]->Title(), "Quillfern");
  ASSERT_EQ(categories[0]->Items().size(), 3u);
  EXPECT_EQ(categories[0]->Items()[1].title, "Support");
  EXPECT_EQ(categories[0]->Items()[1].target.toString(),
            QString::fromStdString(server.BaseUrl()) + "/helpdesk/");
  EXPECT_TRUE(categories[0]->Items()[2].target.path().endsWith("/faq/"));
  EXPECT_EQ(categories[1]->Title(), "Our family");
  EXPECT_TRUE(categories[1]->IsVisible());
}

// Every version and latest-version call is dropped, and the plug-in folder is the empty temp dir.
TEST_F(WindowTest, ComesUpWithoutPlugInsAndWithAServerThatDoesNotAnswer) {
  server.Fail(FakeAccountServer::Call::Version, FakeAccountServer::Failure::Dropped(), -1);
  server.Fail(FakeAccountServer::Call::LatestVersion, FakeAccountServer::Failure::Dropped(), -1);
  Quillfern &w = MakeWindow(QString::fromStdString(dir.path()));
  EXPECT_TRUE(w.GetProtocols().empty());
  // With no version record, the title keeps the local version and no "beta".
  EXPECT_EQ(w.windowTitle(), "Quillfern 1.1.146");
}

TEST_F(WindowTest, LanguageChangeRetranslatesAndKeepsOneTrayAndTwoJumpCategories) {
  Quillfern &w = MakeWindow();
  MarkingTranslator translator;
  // Two full install and remove rounds, then a third install, check that rebuilding on each
  // language change leaves one tray, one direct-child menu and one jump list rather than piling
  // them up.
  for (int change = 0; change < 2; ++change) {
    QCoreApplication::installTranslator(&translator);  // sends the language change
    QCoreApplication::processEvents();
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::processEvents();
  }
  QCoreApplication::installTranslator(&translator);
  QCoreApplication::processEvents();
  EXPECT_EQ(MenuTexts(w.Tray()),
            QStringList({"xx:&Open", "xx:&Check update", "xx:Logou&t", "|", "xx:&Quit"}));
  EXPECT_EQ(w.Form().btnSyncNow->text(), "xx:Sync Now");
  EXPECT_EQ(w.Form().syncobj->headerItem()->text(0), "xx:Profile");
  EXPECT_EQ(w.findChildren<TrayIcon *>().size(), 1);
  EXPECT_EQ(w.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  EXPECT_EQ(w.findChildren<JumpList *>().size(), 1);
  ASSERT_EQ(w.Jumps()->Categories().size(), 2u);
  EXPECT_EQ(w.Jumps()->Categories()[1]->Title(), "xx:Our family");
  QCoreApplication::removeTranslator(&translator);
  QCoreApplication::processEvents();

  // A balloon click still shows the window after the tray was replaced.
  emit w.Tray()->messageClicked();
  EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowTest, TrayClicksAndBalloons) {
  Quillfern &w = MakeWindow();
  SignIn();
  w.hide();
  QSignalSpy balloons(w.Tray(), &TrayIcon::BalloonShown);

  // Double-click and context activations leave the hidden window hidden; only Trigger shows it.
  emit w.Tray()->activated(QSystemTrayIcon::DoubleClick);
  emit w.Tray()->activated(QSystemTrayIcon::Context);
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
  emit w.Tray()->activated(QSystemTrayIcon::Trigger);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());

  // With notify off, a profile balloon is suppressed, so the count stays 0.
  SetNotify(false);
  w.ShowTrayMessage("profile", "Sync begins", QSystemTrayIcon::Information, 10000);
  EXPECT_EQ(balloons.count(), 0);
  // News from the push service ignores the setting.
  PostKvEvent<SyncTrayMessageEvent>(&w, _TRAYMESSAGE{"Quillfern Update", "version 2 released."});
  QCoreApplication::processEvents();
  ASSERT_EQ(balloons.count(), 1);
  EXPECT_EQ(balloons[0][1].toString(), "version 2 released.");
  SetNotify(true);
  w.ShowTrayMessage("profile", "Sync begins", QSystemTrayIcon::Information, 10000);
  EXPECT_EQ(balloons.count(), 2);
}

TEST_F(WindowTest, EventsPostedFromOtherThreadsReachTheWindow) {
  Quillfern &w = MakeWindow();
  SignIn();
  w.hide();
  QSignalSpy balloons(w.Tray(), &TrayIcon::BalloonShown);
  // All posts are made and the thread joined before the GUI loop runs, so the window handles the
  // events from its queue in the order they were posted.
  std::thread poster([&w] {
    // Run events without a run are dropped; the others act.
    PostKvEvent<SyncStatusEvent>(&w, _SYNC_STATUS{3, 1, 0, 300, 100});
    PostKvEvent<SyncStatusTextEvent>(&w, QString("walking"));
    PostKvEvent<SyncTransferEvent>(&w, _TRANSFER_STATUS{0, 1, 10, 10, 1.0, "a", "id-a"});
    PostKvEvent<SyncTimeEvent>(&w, _SYNCTIME{"00:00:01", ""});
    PostKvEvent<SyncReauthorizeEvent>(&w);
    PostKvEvent<SyncTrayMessageEvent>(&w, _TRAYMESSAGE{"title", "from a thread"});
    PostKvEvent<SyncStartNextEvent>(&w);
    PostKvEvent<KvShowEvent>(&w, true);
  });
  poster.join();
  EXPECT_TRUE(ProcessUntil([&] { return w.isVisible(); }));
  ASSERT_EQ(balloons.count(), 1);
  EXPECT_EQ(balloons[0][1].toString(), "from a thread");
  // After the dropped run events, the window is idle with Sync Now showing and Stop hidden.
  EXPECT_FALSE(w.IsBusy());
  EXPECT_FALSE(w.Form().btnSyncNow->isHidden());
  EXPECT_TRUE(w.Form().btnStopSync->isHidden());
}

TEST_F(WindowTest, TeardownWhileTheSchedulerSleepsEndsQuickly) {
  MakeWindow();
  SignIn();
  // Let the scheduler settle into its sleep between passes.
  ProcessUntil([] { return false; }, 1);
  const auto start = std::chrono::steady_clock::now();
  window.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  // Destroying the window must wake the sleeping scheduler rather than wait out its sleep; 1500 ms
  // is the bound.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
}

TEST_F(WindowTest, AsyncJobsRunInlineWithoutAQueue) {
  struct Job : IAsyncObj {
    void Process(int parameter) override {
      seen = parameter;
      thread = std::this_thread::get_id();
    }
    void Notify(int) override {}
    int seen = -1;
    std::thread::id thread;
  } job;
  // Process has run on the calling thread before QueueAsyncObj returns, since seen starts at -1
  // and is checked right after the call.
  QueueAsyncObj(&job, 0);
  EXPECT_EQ(job.seen, 1);
  EXPECT_EQ(job.thread, std::this_thread::get_id());
}
