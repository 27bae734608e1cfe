// Runs from the window: "Sync Now" on real local folders with the run's rows,
// balloons and history; "Stop Sync" emptying the queue; removing profiles
// when the server fails; failed files and the engine's questions; the
// history tab.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>

#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/memstore/memstore_control.h"
#include "tests/kit/pagerecorder/page_recorder.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/second_start.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/mainwindow/taskbar_button.h"
#include "ui/widgets/progress_bar_ext.h"

namespace {

// What the run's rows showed when the run-ended event arrived, before the
// window took them down.
struct RunDisplay {
  bool seen = false;
  QString bar, status, counters, nameLabel;
  QStringList fileBars;
  int fileRows = 0;
  QString overlay;
};

class DisplayProbe : public QObject {
 public:
  DisplayProbe(Quillfern *window, RunDisplay *display) : window_(window), display_(display) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject *, QEvent *e) override {
    if (!SyncRunEndedEvent::Is(e) || display_->seen) return false;
    std::shared_ptr<_SYNCOBJ> run = window_->CurrentRun();
    if (!run || !run->progressItem) return false;
    QTreeWidget *tree = window_->Form().syncobj;
    display_->seen = true;
    display_->bar = static_cast<ProgressBarExt *>(tree->itemWidget(run->progressItem, 0))->Text();
    display_->status = run->progressItem->child(0)->text(0);
    QTreeWidgetItem *counters = run->progressItem->child(1);
    display_->counters = counters->text(0);
    display_->fileRows = counters->childCount();
    for (int i = 0; i < counters->childCount(); ++i)
      display_->fileBars << static_cast<ProgressBarExt *>(
                                tree->itemWidget(counters->child(i)->child(0), 0))->Text();
    display_->nameLabel = run->nameLabel ? run->nameLabel->text() : QString();
    if (window_->Taskbar()) display_->overlay = window_->Taskbar()->OverlayName();
    return false;
  }

 private:
  Quillfern *window_;
  RunDisplay *display_;
};

class Runs : public WindowTest {
 protected:
  std::string Local(const std::string &name, int files = 2) {
    MakeFolder(dir / (name + "-src"));
    MakeFolder(dir / (name + "-dst"));
    if (files > 0) WriteFile(dir / (name + "-src/readme.txt"), "hello", 1650000000);
    if (files > 1) WriteFile(dir / (name + "-src/sub/data.bin"), std::string(3000, 'x'), 1650000000);
    return AddProfile(LocalProfile(name, dir / (name + "-src"), dir / (name + "-dst")));
  }
  // The status documents the server received for an item.
  std::vector<std::string> Statuses(const std::string &guid) {
    std::vector<std::string> documents;
    const std::string id = window->Profile(guid)->id;
    for (const auto &report : server.StatusReports())
      if (std::to_string(report.itemId) == id) documents.push_back(report.status);
    return documents;
  }
  bool Idle() { return !window->IsBusy() && !window->CurrentRun() && window->QueuedIds().empty(); }
  static bool Has(const std::vector<std::string> &documents, const std::string &needle) {
    for (const std::string &d : documents)
      if (d.find(needle) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Runs, SyncNowRunsALocalProfileWithRowsBalloonsAndHistory) {
  MakeWindow();
  const std::string guid = Local("Docs");
  SignIn();
  QSignalSpy balloons(window->Tray(), &TrayIcon::BalloonShown);
  RunDisplay display;
  DisplayProbe probe(window.get(), &display);
  Select({guid});
  ASSERT_TRUE(window->Form().btnSyncNow->isEnabled());
  window->Form().btnSyncNow->click();
  ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(guid), "finished") && Idle(); }));

  EXPECT_EQ(ReadFile(dir / "Docs-dst/readme.txt"), "hello");
  EXPECT_EQ(ReadFile(dir / "Docs-dst/sub/data.bin"), std::string(3000, 'x'));
  const std::vector<std::string> statuses = Statuses(guid);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_NE(statuses[0].find("\"begin\""), std::string::npos);
  EXPECT_NE(statuses[1].find("\"files\":2"), std::string::npos);

  ASSERT_TRUE(display.seen);
  EXPECT_TRUE(display.counters.startsWith("Synced 2/2(")) << display.counters.toStdString();
  EXPECT_TRUE(display.counters.endsWith("file(s) - 0 failed"));
  EXPECT_TRUE(display.bar.endsWith(" - %p%"));
  EXPECT_EQ(display.overlay, ":/quillfern/Resources/sync_overlay.png");
  EXPECT_GE(display.fileRows, 1);  // rows are recycled: at most one per transfer in flight
  EXPECT_LE(display.fileRows, 2);
  for (const QString &bar : display.fileBars) EXPECT_EQ(bar, "Sync completed");

  ASSERT_GE(balloons.count(), 2);
  EXPECT_EQ(balloons[0][0].toString(), "Docs");
  EXPECT_EQ(balloons[0][1].toString(), "Sync begins");
  EXPECT_EQ(balloons.last()[1].toString(), "Sync completed");

  // The display is gone, the row refreshed, the buttons and taskbar idle.
  QTreeWidgetItem *row = Row(guid);
  EXPECT_EQ(row->childCount(), 0);
  EXPECT_EQ(NameLabel(guid)->text(), "Docs");
  EXPECT_EQ(row->text(2), "2(2.93KB)");
  EXPECT_EQ(row->text(3), "Less than a minute");
  EXPECT_EQ(window->Taskbar(), nullptr);
  EXPECT_FALSE(window->Form().btnSyncNow->isHidden());
  EXPECT_TRUE(window->Form().btnStopSync->isHidden());

  window->Form().ctlMain->setCurrentIndex(1);
  QTreeWidget *history = window->Form().history;
  ASSERT_EQ(history->topLevelItemCount(), 1);
  EXPECT_TRUE(history->topLevelItem(0)->text(0).startsWith("[Success] Docs - Synced 2 file(s) on "));
  EXPECT_EQ(history->topLevelItem(0)->childCount(), 2);
}

TEST_F(Runs, TheHistoryTabShownWhileARunEndsShowsTheRun) {
  MakeWindow();
  const std::string guid = Local("Shown", 1);
  SignIn();
  Select({guid});
  window->Form().ctlMain->setCurrentIndex(1);
  QTreeWidget *history = window->Form().history;
  ASSERT_EQ(history->topLevelItemCount(), 0);
  window->OnSyncNow();
  ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(guid), "finished") && Idle(); }));
  ASSERT_EQ(window->Form().ctlMain->currentIndex(), 1);
  ASSERT_EQ(history->topLevelItemCount(), 1);
  EXPECT_TRUE(history->topLevelItem(0)->text(0).startsWith("[Success] Shown - Synced 1 file(s) on "))
      << history->topLevelItem(0)->text(0).toStdString();
}

TEST_F(Runs, StopSyncEmptiesTheQueue) {
  MakeWindow();
  const std::string a = Local("A"), b = Local("B"), c = Local("C");
  SignIn();
  Select({a, b, c});
  window->OnSyncNow();
  ASSERT_EQ(window->QueuedIds(), std::deque<std::string>({a, b, c}));
  // A second click while runs are queued does nothing.
  window->OnSyncNow();
  ASSERT_EQ(window->QueuedIds().size(), 3u);
  QCoreApplication::sendPostedEvents(window.get(), SyncStartNextEvent::EventType());
  ASSERT_NE(window->CurrentRun(), nullptr);
  EXPECT_EQ(window->CurrentRun()->guid, a);
  EXPECT_TRUE(window->IsBusy());
  EXPECT_FALSE(window->Form().btnStopSync->isHidden());
  QSignalSpy balloons(window->Tray(), &TrayIcon::BalloonShown);
  window->Form().btnStopSync->click();
  EXPECT_TRUE(window->QueuedIds().empty());
  ASSERT_TRUE(ProcessUntil([&] { return Idle() && Has(Statuses(a), "finished"); }));
  EXPECT_EQ(balloons[0][1].toString(), "Stop sync");
  EXPECT_TRUE(Statuses(b).empty());
  EXPECT_TRUE(Statuses(c).empty());
  EXPECT_EQ(ModTime(dir / "B-dst/readme.txt"), -1);
  EXPECT_EQ(ModTime(dir / "C-dst/readme.txt"), -1);
}

TEST_F(Runs, QueuedIdsThatCannotRunAreSkippedAndTheQueueMovesOn) {
  MakeWindow();
  const std::string blocked =
      AddProfile(R"({"name":"Gone","from":{"source":"nosuch"},"to":{"source":"pebblefold"},)"
                 R"("time":{"type":"manual"}})");
  const std::string good = Local("Good", 1);
  SignIn();
  BoxScript boxes({QMessageBox::Ok});
  Select({blocked, good});
  window->OnSyncNow();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Sync denied");
  EXPECT_EQ(boxes.Seen()[0].text, "Gone is not a profile for this device");
  EXPECT_EQ(window->QueuedIds(), std::deque<std::string>({good}));
  ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(good), "finished") && Idle(); }));

  // An id of a profile that left the table, and one of a blocked profile,
  // start nothing and leave the window idle.
  window->StartProfileRun("not-a-profile");
  EXPECT_FALSE(window->StartProfileRun(blocked));
  EXPECT_FALSE(window->IsBusy());
}

TEST_F(Runs, TheSchedulerQueuesDueProfilesThatMayRunHere) {
  MakeWindow();
  const char *everyPass = R"({"type":"customized","detect_type":"min","detect_interval":"0"})";
  MakeFolder(dir / "due-src");
  WriteFile(dir / "due-src/a.txt", "due", 1650000000);
  MakeFolder(dir / "due-dst");
  MakeFolder(dir / "elsewhere-dst");
  const std::string due = AddProfile(LocalProfile("Due", dir / "due-src", dir / "due-dst", everyPass));
  const std::string elsewhere = AddProfile(LocalProfile(
      "Elsewhere", dir / "due-src", dir / "elsewhere-dst", everyPass, R"("device":"another")"));
  SignIn();  // queues the every-N-minutes profile that may run here at once
  ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(due), "finished"); }));
  // The scheduler finds it due again on a later idle pass.
  ASSERT_TRUE(ProcessUntil([&] { return Statuses(due).size() >= 4; }));
  EXPECT_EQ(ReadFile(dir / "due-dst/a.txt"), "due");
  EXPECT_TRUE(Statuses(elsewhere).empty());
  EXPECT_EQ(ModTime(dir / "elsewhere-dst/a.txt"), -1);
}

TEST_F(Runs, RemovingAProfileWhoseServerDeleteFailsAndIsCancelledTouchesNothingElse) {
  MakeWindow();
  const std::string a = Local("RA", 0), b = Local("RB", 0);
  {
    FileDB db(a.c_str());
    db.AddFile(_SYNCED_FILE{"x", 5, "m", "s"});
  }
  SignIn();
  server.Fail(FakeAccountServer::Call::DeleteItem, FakeAccountServer::Failure::WithStatus(500), 1);
  Select({a, b});
  {
    BoxScript boxes({QMessageBox::Yes, QMessageBox::Cancel});
    window->OnRemoveSync();
    ASSERT_EQ(boxes.Count(), 2u);  // B is never asked about
    EXPECT_EQ(boxes.Seen()[0].text, "Remove RA");
    EXPECT_EQ(boxes.Seen()[1].text, "Error occurred while remove Quillfern setting");
  }
  EXPECT_EQ(server.Items().size(), 2u);
  EXPECT_NE(Row(a), nullptr);
  EXPECT_NE(window->Profile(a), nullptr);

  // No keeps a profile; Yes with a failure and Retry removes it everywhere.
  server.Fail(FakeAccountServer::Call::DeleteItem, FakeAccountServer::Failure::WithStatus(500), 1);
  Select({b, a});
  {
    BoxScript boxes({QMessageBox::No, QMessageBox::Yes, QMessageBox::Retry});
    window->OnRemoveSync();
    EXPECT_EQ(boxes.Count(), 3u);
  }
  EXPECT_EQ(Row(a), nullptr);
  EXPECT_EQ(window->Profile(a), nullptr);
  EXPECT_NE(Row(b), nullptr);
  ASSERT_EQ(server.Items().size(), 1u);
  EXPECT_EQ(server.Items()[0].guid, b);
  uint64_t count = 9, length = 9;
  FileDB(a.c_str()).GetTotals(count, length);
  EXPECT_EQ(count, 0u);
}

class RunsWithFaults : public Runs {
 protected:
  void SetUp() override {
    // The plug-in folder holds pebblefold and the memstore test plug-in.
    plugins = dir / "plugins";
    QDir().mkpath(QString::fromStdString(plugins));
    QFile::link(BinFolder() + "/libpebblefold.so", QString::fromStdString(plugins + "/libpebblefold.so"));
    QFile::link(qgetenv("QF_TEST_PLUGIN_DIR") + "/libmemstore_alias.so",
                QString::fromStdString(plugins + "/libmemstore_alias.so"));
    from.Reset();
    from.AddFolder("/src");
    from.AddFile("/src/one.txt", "one");
    from.AddFile("/src/two.txt", "two");
    MakeFolder(dir / "faults-dst");
  }
  std::string MemstoreProfile() {
    JsonObject profile;
    profile.Set("name", "Faults");
    profile.Set("from", JsonObject(SideJson("fennick_cloud_storage", "/src",
                                            "\"store\":\"" + from.store() + "\"").c_str()));
    profile.Set("to", JsonObject(SideJson("pebblefold", dir / "faults-dst").c_str()));
    profile.Set("time", JsonObject(R"({"type":"manual"})"));
    // Two workers: the two files' attempts run side by side.
    profile.Set("strategy", JsonObject(R"({"burst":false,"thread":2})"));
    return AddProfile(profile.ToString());
  }
  std::string plugins;
  memstore::Control from{"window-from"};
};

TEST_F(RunsWithFaults, FailedFilesAreAskedAboutAndAnythingButRetryKeepsThemFailed) {
  MakeWindow(QString::fromStdString(plugins));
  ASSERT_NE(window->FindProtocol("fennick_cloud_storage"), nullptr);
  const std::string guid = MemstoreProfile();
  from.FailReads(1000000);
  SignIn();
  BoxScript boxes({QMessageBox::Retry, 0});  // Retry once, then close the box
  Select({guid});
  window->OnSyncNow();
  ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(guid), "finished") && Idle(); }, 120));
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Seen()[0].text, "Sync error");
  EXPECT_TRUE(boxes.Seen()[0].informative.startsWith("<p>2 file(s) did not sync correctly.</p>"))
      << boxes.Seen()[0].informative.toStdString();
  EXPECT_TRUE(Has(Statuses(guid), "\"failed\":2"));
  EXPECT_EQ(ModTime(dir / "faults-dst/one.txt"), -1);
}

TEST_F(RunsWithFaults, TheSyncErrorBoxNamesTheFailedFilesWithTheirReasons) {
  // Fourteen files fail: a screenful is named, the rest counted; a name that
  // looks like markup shows as it is. Every failing name looks like markup:
  // which twelve are named depends on the workers' order.
  from.Reset();
  from.AddFolder("/src");
  for (int i = 1; i <= 14; ++i) from.AddFile("/src/<b>f" + std::to_string(100 + i) + "</b>.txt", "x");
  from.AddFile("/src/fine.txt", "");  // nothing to read: copied
  MakeWindow(QString::fromStdString(plugins));
  const std::string guid = MemstoreProfile();
  from.FailReads(1000000);
  SignIn();
  BoxScript boxes({QMessageBox::Discard});
  Select({guid});
  window->OnSyncNow();
  ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(guid), "finished") && Idle(); }, 120));
  ASSERT_EQ(boxes.Count(), 1u);
  const QString text = boxes.Seen()[0].informative;
  EXPECT_TRUE(text.startsWith("<p>14 file(s) did not sync correctly.</p><p>")) << text.toStdString();
  const QStringList lines = text.mid(text.indexOf("</p><p>") + 7).chopped(4).split("<br>");
  ASSERT_EQ(lines.size(), 13) << text.toStdString();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    EXPECT_TRUE(lines[i].startsWith("/&lt;b&gt;f1")) << "the name escaped";
    EXPECT_TRUE(lines[i].contains("&lt;/b&gt;.txt : Read failed : "));
  }
  EXPECT_EQ(lines[12], "and 2 more");
  EXPECT_FALSE(text.contains("<b>"));
  EXPECT_EQ(ReadFile(dir / "faults-dst/fine.txt"), "");
}

TEST_F(RunsWithFaults, TheEnginesQuestionsShowOnTheWindow) {
  MakeWindow(QString::fromStdString(plugins));
  const std::string guid = MemstoreProfile();
  from.MissingRoot("/src");
  SignIn();
  BoxScript boxes({QMessageBox::Ok, QMessageBox::Ok});
  Select({guid});
  window->OnSyncNow();
  ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(guid), "finished") && Idle(); }, 120));
  // The engine asks once, passes the side to the window for a new sign-in
  // (SyncNowEvent 0 reaches the running engine), tries again and asks again.
  ASSERT_EQ(boxes.Count(), 2u);
  for (const SeenBox &box : boxes.Seen()) {
    EXPECT_EQ(box.text, "Sync failed");
    EXPECT_EQ(box.informative, "Source folder is not found");
  }
}

TEST_F(Runs, HistoryTabShowsRunsOfExistingProfilesOnly) {
  MakeWindow();
  const std::string kept = Local("Kept", 0);
  const std::string gone = NewGuid();
  {
    FileDB db(kept.c_str());
    const uint64_t finished = db.GetNextSyncId();
    db.BeginSync(finished);
    db.AddSyncDetail(finished, "/a.txt", 2048);
    db.AddSyncDetail(finished, "/b.txt", 10);
    db.EndSync(finished);
    const uint64_t failed = db.GetNextSyncId();
    db.BeginSync(failed);
    db.AddSyncDetail(failed, "/c.txt", 1);
  }
  {
    FileDB db(gone.c_str());
    db.BeginSync(db.GetNextSyncId());
  }
  SignIn();
  window->Form().ctlMain->setCurrentIndex(1);
  QTreeWidget *history = window->Form().history;
  ASSERT_EQ(history->topLevelItemCount(), 2);
  QStringList texts;
  for (int i = 0; i < 2; ++i) texts << history->topLevelItem(i)->text(0);
  texts.sort();
  EXPECT_EQ(texts[0], "[Failed] Kept");
  EXPECT_TRUE(texts[1].startsWith("[Success] Kept - Synced 2 file(s) on "));
  for (int i = 0; i < 2; ++i) {
    QTreeWidgetItem *run = history->topLevelItem(i);
    if (!run->text(0).startsWith("[Failed]")) continue;
    ASSERT_EQ(run->childCount(), 1);
    EXPECT_EQ(run->child(0)->text(0), "/c.txt");
    EXPECT_EQ(run->child(0)->text(1), "1.00byte(s)");
  }
  // Back on the profiles tab the history is not rebuilt; the history button
  // shows the tab with the runs once.
  window->Form().ctlMain->setCurrentIndex(0);
  EXPECT_EQ(history->topLevelItemCount(), 2);
  window->Form().btnViewHistory->setChecked(true);
  EXPECT_EQ(window->Form().ctlMain->currentIndex(), 1);
  EXPECT_EQ(history->topLevelItemCount(), 2);
}

}  // namespace

namespace {

// Sign-out and quit wind a run down before anything goes.
class RunsWhileLeaving : public RunsWithFaults {
 protected:
  // Starts the memstore profile's run with a slow source and waits until
  // its engine runs.
  std::shared_ptr<_SYNCOBJ> StartSlowRun(int msPerChunk = 300) {
    const std::string guid = MemstoreProfile();
    from.DelayPerChunk(msPerChunk);
    SignIn();
    Select({guid});
    window->OnSyncNow();
    std::shared_ptr<_SYNCOBJ> run;
    EXPECT_TRUE(ProcessUntil([&] {
      run = window->CurrentRun();
      return run && run->sync;
    }));
    return run;
  }
};

TEST_F(RunsWhileLeaving, SignOutDuringASlowRunForgetsTheTokenOnlyAfterTheRunEnded) {
  MakeWindow(QString::fromStdString(plugins));
  site.SetLoginMode(FakeAccountSite::LoginMode::Page);  // nobody signs in again
  ASSERT_TRUE(StartSlowRun());
  window->OnLogoutLink();
  bool tokenGoneWhileRunning = false;
  ASSERT_TRUE(ProcessUntil([&] {
    const bool running = window->CurrentRun() != nullptr;
    const bool token = !window->GetCore()->GetToken().empty();
    if (running && !token) tokenGoneWhileRunning = true;
    // The window clears its list when it shows itself signed out, after the token went.
    return !running && !token && window->isEnabled() &&
           window->Form().syncobj->topLevelItemCount() == 0;
  }, 120));
  EXPECT_FALSE(tokenGoneWhileRunning);
  EXPECT_TRUE(window->QueuedIds().empty());
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 0);
}

TEST_F(RunsWhileLeaving, QuitWaitsForTheRunToEnd) {
  MakeWindow(QString::fromStdString(plugins));
  std::shared_ptr<_SYNCOBJ> run = StartSlowRun();
  ASSERT_TRUE(run);
  window->OnQuit();
  EXPECT_FALSE(window->isEnabled());
  ASSERT_TRUE(RunUntilQuit(120));
  // The event loop ended only after the window had ended the run.
  EXPECT_EQ(window->CurrentRun(), nullptr);
  EXPECT_EQ(window->Profile(run->guid), nullptr);
}

// Once a quit has begun, whatever brings the window up while the run winds
// down (a second start of the program, the tray's "&Open", a click on the
// tray icon) raises it disabled, and it stays so until the program ends.
enum class Raise { SecondStart, TrayOpen, TrayClick };

class RaisedDuringAQuit : public RunsWhileLeaving, public ::testing::WithParamInterface<Raise> {};

TEST_P(RaisedDuringAQuit, TheWindowComesUpClosedToNewWorkUntilTheProgramEnds) {
  MakeWindow(QString::fromStdString(plugins));
  RunningInstance instance;
  // Each chunk read takes seconds: once a read has begun, the quit waits
  // for the run meanwhile.
  ASSERT_TRUE(StartSlowRun(2000));
  ASSERT_TRUE(ProcessUntil([&] { return from.GetStats().reads > 0; }));
  window->OnQuit();
  ASSERT_FALSE(window->isEnabled());
  window->hide();  // as in the tray
  bool enabledOnce = false;
  struct EnabledWatch : QObject {
    Quillfern *window;
    bool *enabled;
    EnabledWatch(Quillfern *w, bool *e) : window(w), enabled(e) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::EnabledChange && window->isEnabled()) *enabled = true;
      return false;
    }
  } watch(window.get(), &enabledOnce);
  switch (GetParam()) {
    case Raise::SecondStart:
      ASSERT_TRUE(instance.SecondStart(window.get()));
      break;
    case Raise::TrayOpen:
      window->ActivateFromTray();
      break;
    case Raise::TrayClick:
      window->OnTrayActivated(QSystemTrayIcon::Trigger);
      break;
  }
  ASSERT_TRUE(ProcessUntil([&] { return window->isVisible(); })) << "the window was not raised";
  EXPECT_NE(window->CurrentRun(), nullptr) << "the run ended before the window came up";
  for (QWidget *button : {static_cast<QWidget *>(window->Form().btnAddSync),
                          static_cast<QWidget *>(window->Form().btnSettings),
                          static_cast<QWidget *>(window->Form().btnStopSync)})
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString() << " takes new work";
  ASSERT_TRUE(RunUntilQuit(120));
  EXPECT_FALSE(enabledOnce) << "the window was enabled before the program ended";
  EXPECT_FALSE(window->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Ways, RaisedDuringAQuit,
                         ::testing::Values(Raise::SecondStart, Raise::TrayOpen, Raise::TrayClick),
                         [](const ::testing::TestParamInfo<Raise> &info) {
                           switch (info.param) {
                             case Raise::SecondStart: return std::string("SecondStart");
                             case Raise::TrayOpen: return std::string("TrayOpen");
                             case Raise::TrayClick: return std::string("TrayClick");
                           }
                           return std::string();
                         });

// A forced update the user accepts while a run goes on: the run stops as it
// does at quit, then the update starts (no updater here: the download page
// opens in the browser) or its refused address is shown, and only then does
// the program end.
struct ForcedUpdateCase {
  const char *name;
  const char *download;
  bool refused;  // not https: shown in a box instead of opened
};

class ForcedUpdateDuringARun : public RunsWhileLeaving, public ::testing::WithParamInterface<ForcedUpdateCase> {};

TEST_P(ForcedUpdateDuringARun, StartsOnceTheRunStoppedAndThenTheProgramQuits) {
  const ForcedUpdateCase &c = GetParam();
  MakeWindow(QString::fromStdString(plugins));
  QSettings().setValue("settings/autoupdate", false);
  PageRecorder pages;
  // What the run was when the update started.
  bool started = false, runOver = false;
  auto updateStarts = [&] {
    started = true;
    runOver = !window->CurrentRun() && window->QueuedIds().empty();
  };
  pages.onOpen = [&](const QUrl &) { updateStarts(); };
  std::vector<ShownAddress> shown;
  BoxScript boxes({QMessageBox::Yes});
  boxes.OnBox([&](QMessageBox *box) {
    if (!ShownAddressField(box)) return false;
    updateStarts();
    shown.push_back({box->text(), ShownAddressField(box)->toPlainText(), true});
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  // Each file's read takes seconds: the run is still busy when Yes is given.
  ASSERT_TRUE(StartSlowRun(2000));
  _QFUPDATEINFO offer;
  offer.version = "9.9";
  offer.download_url = c.download;
  offer.force_update = true;
  offer.begintimer = true;
  PostKvEvent<QfUpdateOfferEvent>(window.get(), offer);
  ASSERT_TRUE(RunUntilQuit(120));
  ASSERT_GE(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 9.9 is now available. Update now?");
  EXPECT_TRUE(started) << "the update never started";
  EXPECT_TRUE(runOver) << "the update started while the run went on";
  bool finished = false;
  for (const auto &report : server.StatusReports()) finished |= report.status.find("finished") != std::string::npos;
  EXPECT_TRUE(finished) << "the run did not end before the program";
  if (c.refused) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("not an https address")) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].address, c.download);
    EXPECT_TRUE(pages.opened.isEmpty());
  } else {
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(pages.opened.join(' ').toStdString(), c.download);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, ForcedUpdateDuringARun,
    ::testing::Values(ForcedUpdateCase{"https", "https://dl.example/setup", false},
                      ForcedUpdateCase{"plainHttp", "http://dl.example/setup", true}),
    [](const ::testing::TestParamInfo<ForcedUpdateCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// How a run ended, in the history tab and the balloon: a run whose files did
// not sync, a run stopped with "Stop Sync" and a run still going on.
enum class Ending { FailedFiles, Stopped, Running };

struct EndingCase {
  Ending ending;
  const char *balloon;  // the last balloon once the case is set up
  const char *history;  // the start of the newest history row
};

class RunEndings : public RunsWithFaults, public ::testing::WithParamInterface<EndingCase> {
 protected:
  // The memstore run with its two files found and neither copied yet.
  std::shared_ptr<_SYNCOBJ> StartStalledRun(const std::string &guid) {
    from.DelayPerChunk(2000);
    Select({guid});
    window->OnSyncNow();
    std::shared_ptr<_SYNCOBJ> run;
    EXPECT_TRUE(ProcessUntil([&] {
      run = window->CurrentRun();
      const std::shared_ptr<Sync> engine = run ? run->sync : nullptr;
      return engine && engine->to_upload.load() == 2;
    }));
    return run;
  }
  QString NewestHistoryRow() {
    QTreeWidget *history = window->Form().history;
    return history->topLevelItemCount() ? history->topLevelItem(0)->text(0) : QString();
  }
};

TEST_P(RunEndings, TheHistoryAndTheBalloonSayHowTheRunEnded) {
  const EndingCase &c = GetParam();
  MakeWindow(QString::fromStdString(plugins));
  const std::string guid = MemstoreProfile();
  SignIn();
  QSignalSpy balloons(window->Tray(), &TrayIcon::BalloonShown);
  BoxScript boxes({QMessageBox::Discard});
  switch (c.ending) {
    case Ending::FailedFiles:
      from.FailReads(1000000);
      Select({guid});
      window->OnSyncNow();
      ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(guid), "finished") && Idle(); }, 120));
      ASSERT_EQ(boxes.Count(), 1u);
      break;
    case Ending::Stopped:
      ASSERT_TRUE(StartStalledRun(guid));
      window->OnStopSync();
      ASSERT_TRUE(ProcessUntil([&] { return Has(Statuses(guid), "finished") && Idle(); }, 120));
      break;
    case Ending::Running:
      ASSERT_TRUE(StartStalledRun(guid));
      break;
  }
  ASSERT_GE(balloons.count(), 1);
  EXPECT_EQ(balloons.last()[0].toString(), "Faults");
  EXPECT_EQ(balloons.last()[1].toString(), c.balloon);
  window->Form().ctlMain->setCurrentIndex(1);
  EXPECT_TRUE(NewestHistoryRow().startsWith(c.history)) << NewestHistoryRow().toStdString();
  EXPECT_EQ(window->Form().history->topLevelItemCount(), 1);
  if (c.ending == Ending::Running) {
    window->OnStopSync();
    ASSERT_TRUE(ProcessUntil([&] { return Idle(); }, 120));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Window, RunEndings,
    ::testing::Values(
        EndingCase{Ending::FailedFiles, "Sync failed - 2 file(s) did not sync",
                   "[Failed] Faults - Synced 0 file(s), 2 file(s) did not sync on "},
        EndingCase{Ending::Stopped, "Sync stopped - 2 file(s) did not sync",
                   "[Stopped] Faults - Synced 0 file(s), 2 file(s) did not sync on "},
        EndingCase{Ending::Running, "Sync begins", "[Running] Faults - Synced 0 file(s)"}));

}  // namespace
