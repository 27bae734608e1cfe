// Starting a queued run and showing it in the profile tree, asking the
// running engine for its status every second, and the history tab.
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QTreeWidget>

#include <map>

#include "account/report/report.h"
#include "common/format_size.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/history/profile_table.h"
#include "core/plugins/protocol.h"
#include "core/runner/profile_run.h"
#include "core/sync/sync_object.h"
#include "ui/mainwindow/profile_roles.h"
#include "ui/mainwindow/profile_texts.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/mainwindow/run_texts.h"
#include "ui/mainwindow/taskbar_button.h"
#include "ui/widgets/progress_bar_ext.h"

namespace {

constexpr int kBalloonMs = 10000;

QTreeWidgetItem *SpannedChild(QTreeWidgetItem *parent) {
  auto *row = new QTreeWidgetItem;
  parent->addChild(row);
  row->setFirstColumnSpanned(true);
  return row;
}

}  // namespace

bool Quillfern::StartProfileRun(const std::string &id, bool wait) {
  if (quitting.load()) return false;
  std::shared_ptr<_SYNCOBJ> profile;
  {
    std::lock_guard<std::mutex> lock(windowMutex);
    if (currentRun) return false;
    {
      std::lock_guard<std::mutex> profilesLock(profileMutex);
      auto found = profiles.find(id);
      if (found == profiles.end()) return false;
      profile = found->second;
      if (!profile->item || profile->item->data(0, NotForThisDeviceRole).toBool()) return false;
      profile->timer.restart();
    }
    currentRun = profile;
  }

  profile->progressItem = SpannedChild(profile->item);
  auto *bar = new ProgressBarExt(ui.syncobj);
  bar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  bar->setTextVisible(true);
  bar->setMinimumWidth(100);
  bar->SetText(QApplication::tr("Calculating..."));
  bar->setValue(0);
  ui.syncobj->setItemWidget(profile->progressItem, 0, bar);
  profile->item->setExpanded(true);
  SpannedChild(profile->progressItem);  // status
  SpannedChild(profile->progressItem)->setText(0, QApplication::tr("Prepare sync..."));
  profile->progressItem->setExpanded(true);

  // The overlay stays through runs that follow one another.
  if (!taskbarButton) {
    taskbarButton = new TaskbarButton(this);
    taskbarButton->SetWindow(windowHandle());
  }
  taskbarButton->SetOverlayIcon(QStringLiteral(":/quillfern/Resources/sync_overlay.png"));

  ShowTrayMessage(ProfileDisplayName(profile->settings), QApplication::tr("Sync begins"),
                  QSystemTrayIcon::Information, kBalloonMs);

  if (runnerThread.joinable()) runnerThread.join();  // it ended with the last run
  runServices = SyncServices();
  runServices.log = setup.log;
  runServices.retryWaitMs = setup.retryWaitMs;
  runServices.status = &statusReporter;
  runServices.getOAuth1 = setup.getOAuth1;
  runServices.getOAuth2 = setup.getOAuth2;
  runServices.parentWindow = static_cast<int>(winId());
  auto *report = new Report(this);
  report->SetRun(ProfileDisplayName(profile->settings),
                 QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
  runReport = report;
  runnerDone.store(false);
  runnerThread = std::thread([this, report] {
    RunSync(report);
    runnerDone.store(true);
  });
  if (wait) runnerThread.join();
  return true;
}

void Quillfern::RunSync(QObject *report) {
  std::shared_ptr<_SYNCOBJ> profile = CurrentRun();
  if (profile)
    RunProfile(
        profile, report, runServices, this,
        [this, &profile](const std::shared_ptr<Sync> &sync) {
          std::lock_guard<std::mutex> lock(windowMutex);
          profile->sync = sync;
        },
        quitting);
  PostKvEvent<SyncRunEndedEvent>(this);
}

void Quillfern::OnTimer() {
  std::shared_ptr<Sync> engine;
  {
    std::lock_guard<std::mutex> lock(windowMutex);
    if (currentRun) engine = currentRun->sync;
  }
  if (engine) engine->ReportStatus();
}

void Quillfern::TabChanged(int index) { OnViewHistoryChecked(index == 1); }

void Quillfern::OnViewHistoryChecked(bool checked) {
  OnSyncObjectChanged();
  if (!checked) {
    ui.ctlMain->setCurrentIndex(0);
    return;
  }
  // The tab first: its change signal comes back here, and the tree is then
  // cleared and filled once more below, never filled twice.
  ui.ctlMain->setCurrentIndex(1);
  FillHistory();
}

void Quillfern::FillHistory() {
  ui.history->clear();
  // The history names profiles in one spelling of their id; the table keeps
  // the spelling the account server gave.
  std::map<QString, std::shared_ptr<_SYNCOBJ>> byHistoryId;
  {
    std::lock_guard<std::mutex> lock(profileMutex);
    for (const auto &entry : profiles) {
      try {
        byHistoryId[CanonicalProfileId(QString::fromStdString(entry.first))] = entry.second;
      } catch (...) {
        // an id that is no UUID has no history
      }
    }
  }
  // The run going on now has no end yet, like a run that broke off: it is
  // told apart by its number.
  QString runningProfile;
  uint64_t runningId = 0;
  {
    std::lock_guard<std::mutex> lock(windowMutex);
    if (currentRun && currentRun->sync) {
      try {
        runningProfile = CanonicalProfileId(QString::fromStdString(currentRun->guid));
        runningId = currentRun->sync->RunId();
      } catch (...) {
      }
    }
  }
  QList<_SYNCRUN> runs;
  try {
    FileDB history("");
    runs = history.GetAllSyncs();
    for (const _SYNCRUN &run : runs) {
      const auto found = byHistoryId.find(run.syncid);
      if (found == byHistoryId.end()) continue;  // a run of a profile that is gone
      const std::shared_ptr<_SYNCOBJ> profile = found->second;
      const QString name = ProfileDisplayName(profile->settings);
      auto *row = new QTreeWidgetItem(ui.history);
      row->setFirstColumnSpanned(true);
      row->setText(0, name);
      const Protocol *source = profile->source ? profile->source->GetProtocol() : nullptr;
      if (source) row->setIcon(0, QIcon(source->GetIcon()));
      const QList<_SYNCDETAIL> files = history.GetSyncDetails(run);
      for (const _SYNCDETAIL &file : files) {
        auto *child = new QTreeWidgetItem(row);
        child->setText(0, file.filepath);
        child->setText(1, FormatSize(file.length));
        child->setText(2, file.synced);
      }
      const bool running = run.syncend.isEmpty() && runningId != 0 && run.id == runningId &&
                           found->first == runningProfile;
      row->setText(0, HistoryRunText(run, name, static_cast<uint64_t>(files.size()), running));
    }
  } catch (...) {
  }
}
