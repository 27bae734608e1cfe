// Showing a starting run in the profile tree and the idle buttons once the
// queue ran dry, asking the running engine for its status every second, and
// the history tab.
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <map>

#include "account/report/report.h"
#include "common/format_size.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/history/profile_table.h"
#include "core/plugins/protocol.h"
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

bool Quillfern::StartProfileRun(const std::string &id) { return runner->StartRun(id); }

bool Quillfern::OnRunStarting(const std::shared_ptr<_SYNCOBJ> &profile, QObject *&report,
                              SyncServices &services) {
  if (!profile->item) return false;  // no row: the profile is being forgotten
  OnSyncObjectChanged();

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

  services.parentWindow = static_cast<int>(winId());
  auto *runReportDialog = new Report(this);
  runReportDialog->SetRun(ProfileDisplayName(profile->settings),
                          QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
  report = runReportDialog;
  runReport = runReportDialog;
  ui.btnSyncNow->hide();
  ui.btnStopSync->show();
  return true;
}

void Quillfern::OnRunsIdle() {
  if (taskbarButton) {
    taskbarButton->ClearOverlayIcon();
    delete taskbarButton;
    taskbarButton = nullptr;
  }
  OnSyncObjectChanged();
  ui.btnSyncNow->show();
  ui.btnStopSync->hide();
}

void Quillfern::OnTimer() {
  if (std::shared_ptr<Sync> engine = runner->CurrentEngine()) engine->ReportStatus();
}

void Quillfern::TabChanged(int index) {
  // The history button and the tabs show one state, whichever was used.
  if (ui.btnViewHistory->isChecked() != (index == 1)) {
    const QSignalBlocker quiet(ui.btnViewHistory);
    ui.btnViewHistory->setChecked(index == 1);
  }
  OnViewHistoryChecked(index == 1);
}

void Quillfern::OnViewHistoryChecked(bool checked) {
  if (!checked) {
    ui.ctlMain->setCurrentIndex(0);
    OnSyncObjectChanged();
    return;
  }
  // The tab first: its change signal comes back here, and the tree is then
  // cleared and filled once more below, never filled twice.
  ui.ctlMain->setCurrentIndex(1);
  OnSyncObjectChanged();
  FillHistory();
}

void Quillfern::FillHistory() {
  ui.history->clear();
  // The history names profiles in one spelling of their id; the table keeps
  // the spelling the account server gave.
  std::map<QString, std::shared_ptr<_SYNCOBJ>> byHistoryId;
  for (const std::shared_ptr<_SYNCOBJ> &profile : runner->Profiles()) {
    try {
      byHistoryId[CanonicalProfileId(QString::fromStdString(profile->guid))] = profile;
    } catch (...) {
      // an id that is no UUID has no history
    }
  }
  // The run going on now has no end yet, like a run that broke off: it is
  // told apart by its number.
  QString runningProfile;
  uint64_t runningId = 0;
  const std::shared_ptr<_SYNCOBJ> current = runner->CurrentRun();
  const std::shared_ptr<Sync> engine = runner->CurrentEngine();
  if (current && engine) {
    try {
      runningProfile = CanonicalProfileId(QString::fromStdString(current->guid));
      runningId = engine->RunId();
    } catch (...) {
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
