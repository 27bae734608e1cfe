// The main window's construction and teardown, the async queue it owns, and
// the state it shares with the other threads.
#include "ui/mainwindow/quillfern.h"
#include "ui/widgets/full_text_tips.h"

#include <QApplication>
#include <QHeaderView>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>

#include "common/program_logger.h"
#include "common/write_log.h"
#include "core/app/kv_application.h"
#include "core/engine/sync.h"
#include "core/history/file_db.h"
#include "core/plugins/program_folder.h"
#include "core/sync/sync_object.h"
#include "ui/mainwindow/jump_list.h"
#include "ui/mainwindow/kv_user.h"
#include "ui/mainwindow/taskbar_button.h"
#include "ui/mainwindow/tray_icon.h"

static void InitMainWindowResources() { Q_INIT_RESOURCE(mainwindow); }

namespace {

// The queue every IAsyncObj job goes to: made by the window, also reached by
// QueueAsyncObj without one.
std::mutex asyncQueueMutex;
IAsyncQ *asyncQueueGlobal = nullptr;

constexpr int kAsyncThreads = 4;

}  // namespace

void QueueAsyncObj(IAsyncObj *job, int parameter) {
  if (!job) return;
  {
    std::lock_guard<std::mutex> lock(asyncQueueMutex);
    if (asyncQueueGlobal) {
      asyncQueueGlobal->Queue(job, parameter);
      return;
    }
  }
  job->Process(parameter == 0 ? 1 : parameter);
}

Quillfern::Quillfern(const std::string &baseUrl, QWidget *parent, const QuillfernSetup &windowSetup)
    : QMainWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      core(QCoreApplication::applicationName().toUtf8().constData()),
      setup(windowSetup) {
  if (!setup.log) setup.log = GetProgramLogger();
  InitMainWindowResources();
  ui.setupUi(this);

  // The application's boxes get this window as parent; an operating-system
  // shutdown reaches commitDataRequest instead of closing the window.
  if (auto *app = qobject_cast<KvApplication *>(QCoreApplication::instance()))
    app->SetMainWindow(this);
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  QGuiApplication::setFallbackSessionManagementEnabled(false);
  QT_WARNING_POP

  core.SetBaseUrl(baseUrl.c_str());
  core.SetLogger(setup.log);

  SyncServices services;
  services.log = setup.log;
  services.retryWaitMs = setup.retryWaitMs;
  services.status = &statusReporter;
  services.getOAuth1 = setup.getOAuth1;
  services.getOAuth2 = setup.getOAuth2;
  runner = std::make_unique<SyncRunner>(this, services);
  RunHooks hooks;
  hooks.starting = [this](const std::shared_ptr<_SYNCOBJ> &profile, QObject *&report,
                          SyncServices &runServices) {
    return OnRunStarting(profile, report, runServices);
  };
  hooks.idle = [this] { OnRunsIdle(); };
  hooks.ending = [this](const std::shared_ptr<_SYNCOBJ> &run, const std::shared_ptr<Sync> &engine) {
    OnRunEnding(run, engine);
  };
  hooks.ended = [this] { OnRunGone(); };
  runner->SetHooks(std::move(hooks));

  {
    std::lock_guard<std::mutex> lock(asyncQueueMutex);
    if (!InitAsyncQ(kAsyncThreads, &asyncQueueGlobal) || !asyncQueueGlobal)
      throw QApplication::tr("InitAsyncQ has failed");
    // Released last of all (or when the constructor fails): no job can then
    // reach the queue through QueueAsyncObj any more.
    asyncQueue.reset(asyncQueueGlobal, [](IAsyncQ *queue) {
      {
        std::lock_guard<std::mutex> lock(asyncQueueMutex);
        if (asyncQueueGlobal == queue) asyncQueueGlobal = nullptr;
      }
      queue->Release();
    });
  }

  registry.Scan(setup.pluginFolder.isEmpty() ? ProgramFolder() : setup.pluginFolder, this,
                setup.log);

  QHeaderView *header = ui.syncobj->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column <= 3; ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  header = ui.history->header();
  for (QTreeWidget *tree : {ui.syncobj, ui.history}) tree->setItemDelegate(new FullTextTips(tree));
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(2, QHeaderView::ResizeToContents);

  ui.ctlMain->setCurrentIndex(0);
  ui.btnStopSync->hide();
  ui.btnSyncNow->setEnabled(false);
  ui.btnRemoveSync->setEnabled(false);
  ui.btnSyncConfig->setEnabled(false);
  ui.ctlUpdateInfo->hide();
  ui.ctlReleaseNote->hide();
  ui.btnViewHistory->hide();

  connect(ui.btnAddSync, &QToolButton::clicked, this, &Quillfern::OnAddSync);
  connect(ui.btnRemoveSync, &QToolButton::clicked, this, &Quillfern::OnRemoveSync);
  connect(ui.btnSyncNow, &QToolButton::clicked, this, &Quillfern::OnSyncNow);
  connect(ui.btnStopSync, &QToolButton::clicked, this, &Quillfern::OnStopSync);
  connect(ui.btnSyncConfig, &QToolButton::clicked, this, &Quillfern::OnSyncConfig);
  connect(ui.btnViewHistory, &QToolButton::toggled, this, &Quillfern::OnViewHistoryChecked);
  connect(ui.ctlMain, &QTabWidget::currentChanged, this, &Quillfern::TabChanged);
  connect(ui.btnSettings, &QToolButton::clicked, this, &Quillfern::OnSettings);
  connect(ui.syncobj, &QTreeWidget::itemSelectionChanged, this, &Quillfern::OnSyncObjectChanged);
  connect(ui.syncobj, &QTreeWidget::itemClicked, this, &Quillfern::OnSyncObjectClicked);
  connect(ui.ctlUpdateInfo, &QLabel::linkActivated, this, &Quillfern::OnUpdateLink);
  // The label hands its link to OnReleaseNote rather than opening it itself.
  ui.ctlReleaseNote->setOpenExternalLinks(false);
  connect(ui.ctlReleaseNote, &QLabel::linkActivated, this, &Quillfern::OnReleaseNote);
  if (qGuiApp)
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &Quillfern::commitDataRequest);

  accountPanel = new KvUser;
  accountPanel->SetHandler("logout", [this] { OnLogoutLink(); });
  accountPanel->setContentsMargins(0, 3, 0, 5);
  accountPanel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  ui.ctlMain->setCornerWidget(accountPanel, Qt::TopRightCorner);

  {
    // Makes the tables (and migrates an older database) once, at start.
    FileDB history("");
    history.Vacuum();
  }

  RegisterPushOperations();
  RetranslateUi(true);

  runner->StartScheduler();
  QueueAsyncObj(this, 0);
}

Quillfern::~Quillfern() {
  runner->BeginQuit();
  // A sign-in still open ends first (its result may still use the account
  // client); the push connection closes without a report.
  signIn.reset();
  push.reset();
  windowSemaphore.Post();
  // The queue is emptied, the scheduler ended, a run still going stopped and
  // waited for.
  runner->Quit();
  // Sign-out and quit workers wait for the run's end above, then finish.
  while (workers.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::vector<QFuture<void>> jobs;
  {
    std::lock_guard<std::mutex> lock(backgroundMutex);
    jobs.swap(background);
  }
  for (QFuture<void> &job : jobs) job.waitForFinished();

  // The queue's threads are joined before the semaphore and the locks its
  // job uses go away.
  asyncQueue.reset();
}

void Quillfern::Process(int parameter) {
  // Queued runs start on the GUI thread (SyncEvent 7), never here: this job
  // only holds its queue thread until the window quits. Run inline (no queue,
  // parameter 1) there is nothing to wait for.
  if (parameter != 0) return;
  while (!runner->IsQuitting()) windowSemaphore.Wait();
}

void Quillfern::RunInBackground(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(backgroundMutex);
  background.erase(std::remove_if(background.begin(), background.end(),
                                  [](const QFuture<void> &f) { return f.isFinished(); }),
                   background.end());
  background.push_back(QtConcurrent::run([job = std::move(job)] {
    try {
      job();
    } catch (...) {
    }
  }));
}

std::deque<std::string> Quillfern::QueuedIds() const { return runner->QueuedIds(); }

std::shared_ptr<_SYNCOBJ> Quillfern::CurrentRun() const { return runner->CurrentRun(); }

std::shared_ptr<_SYNCOBJ> Quillfern::Profile(const std::string &guid) const {
  return runner->Profile(guid);
}
