// What the main window does with the events other threads post to it, and
// with a language change and an operating-system shutdown.
#include <QApplication>
#include <QSessionManager>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include "account/remembered_login.h"
#include "common/aerror.h"
#include "common/write_log.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/plugins/protocol.h"
#include "core/sync/sync_object.h"
#include "ui/mainwindow/kv_user.h"
#include "ui/mainwindow/profile_texts.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/mainwindow/run_texts.h"
#include "ui/mainwindow/taskbar_button.h"
#include "ui/mainwindow/tray_icon.h"
#include "ui/widgets/progress_bar_ext.h"

namespace {

// How long, in milliseconds, the tray balloons for push news and for a run's end are asked to stay
// up.
constexpr int kBalloonMs = 10000;

}  // namespace

// Most handled events are accepted and end here with true. Run start, a reauthorize request and an
// update offer with begintimer set are also passed on to QMainWindow::event. Any event not matched
// falls through to the base class.
bool Quillfern::event(QEvent *e) {
  if (SyncRunStartedEvent::Is(e)) {
    OnRunStarted();
    return QMainWindow::event(e);
  }
  if (KvShowEvent::Is(e)) {
    e->accept();
    Activate(static_cast<KvShowEvent *>(e)->payload);
    return true;
  }
  if (KvQuitEvent::Is(e)) {
    e->accept();
    OnQuit();
    return true;
  }
  if (KvSignOutEvent::Is(e)) {
    e->accept();
    OnLogout();
    return true;
  }
  if (SyncTrayMessageEvent::Is(e)) {
    e->accept();
    const _TRAYMESSAGE &message = static_cast<SyncTrayMessageEvent *>(e)->payload;
    // News from the push service shows whatever the "notify" setting says.
    if (tray)
      tray->ShowBalloon(message.title, message.message, QSystemTrayIcon::Information, kBalloonMs);
    return true;
  }
  if (SyncTimeEvent::Is(e)) {
    e->accept();
    const _SYNCTIME &times = static_cast<SyncTimeEvent *>(e)->payload;
    OnRunTimes(times.elapsed, times.estimated);
    return true;
  }
  if (SyncTransferEvent::Is(e)) {
    e->accept();
    OnTransfer(static_cast<SyncTransferEvent *>(e)->payload);
    return true;
  }
  if (SyncStatusTextEvent::Is(e)) {
    e->accept();
    OnStatusText(static_cast<SyncStatusTextEvent *>(e)->payload);
    return true;
  }
  if (SyncStatusEvent::Is(e)) {
    e->accept();
    OnRunCounters(static_cast<SyncStatusEvent *>(e)->payload);
    return true;
  }
  if (KvAuthResultEvent::Is(e)) {
    e->accept();
    OnAuthorised(static_cast<KvAuthResultEvent *>(e)->payload);
    return true;
  }
  if (KvOpenPushEvent::Is(e)) {
    ConnectPush();
    return true;
  }
  if (SyncRunEndedEvent::Is(e)) {
    e->accept();
    runner->EndRun();
    return true;
  }
  if (SyncStartNextEvent::Is(e)) {
    e->accept();
    runner->StartNextRun();
    return true;
  }
  if (SyncReauthorizeEvent::Is(e)) {
    // With no engine running, the reauthorize request reaches no one; it still goes on to the base
    // handler.
    if (std::shared_ptr<Sync> engine = runner->CurrentEngine()) engine->Reauthorize();
    return QMainWindow::event(e);
  }
  if (QfUpdateOfferEvent::Is(e)) {
    e->accept();
    const _QFUPDATEINFO &offer = static_cast<QfUpdateOfferEvent *>(e)->payload;
    OnUpdateOffer(offer);
    // An offer from a check made without the timer flag ends here; one with it also reaches the
    // base handler.
    if (!offer.begintimer) return true;
    return QMainWindow::event(e);
  }
  return QMainWindow::event(e);
}

void Quillfern::changeEvent(QEvent *e) {
  // The window's texts are redone before the base class handles the change.
  if (e->type() == QEvent::LanguageChange) RetranslateUi(false);
  QMainWindow::changeEvent(e);
}

// OnQuit only disables the window and starts the quit worker on a detached thread. mgr.release()
// is therefore reached at once and does not wait for the runs to stop.
void Quillfern::commitDataRequest(QSessionManager &mgr) {
  WriteLog(setup.log, LOG_DEBUG, "[QUILLFERN ] Shutdown operating system");
  OnQuit();
  mgr.release();
}

// The current run counts only while it still has its progress row, so callers may use progressItem
// without a null check. Once OnRunEnding clears that row, late events for the run are dropped
// here.
std::shared_ptr<_SYNCOBJ> Quillfern::DisplayedRun() const {
  std::shared_ptr<_SYNCOBJ> run = runner->CurrentRun();
  return run && run->progressItem ? run : nullptr;
}

// A second start replaces the first timer rather than adding one that also fires. The old one is
// stopped and handed to deleteLater, and the new one calls OnTimer every second.
void Quillfern::OnRunStarted() {
  if (runTimer) {
    runTimer->stop();
    runTimer->deleteLater();
  }
  runTimer = new QTimer(this);
  connect(runTimer, &QTimer::timeout, this, &Quillfern::OnTimer);
  runTimer->start(1000);
}

// An empty estimate gives the short form, e.g. "Docs - Elapsed 00:05"; otherwise the time left is
// added after a comma.
void Quillfern::OnRunTimes(const QString &elapsed, const QString &estimated) {
  std::shared_ptr<_SYNCOBJ> run = DisplayedRun();
  if (!run || !run->nameLabel) return;
  const QString name = ProfileDisplayName(run->settings);
  run->nameLabel->setText(estimated.isEmpty()
                              ? QApplication::tr("%1 - Elapsed %2").arg(name, elapsed)
                              : QApplication::tr("%1 - Elapsed %2, %3 left").arg(name, elapsed, estimated));
}

void Quillfern::OnStatusText(const QString &text) {
  std::shared_ptr<_SYNCOBJ> run = DisplayedRun();
  // The first child of the progress row holds the status line; a row without it is left alone.
  if (!run || run->progressItem->childCount() < 1) return;
  run->progressItem->child(0)->setText(0, text);
}

void Quillfern::OnRunCounters(const _SYNC_STATUS &status) {
  std::shared_ptr<_SYNCOBJ> run = DisplayedRun();
  // The second child holds the counters. The bar shows uploaded bytes as a percentage of those to
  // upload: 250 of 1000 gives 25. Zero to upload gives 0 rather than a division by zero.
  if (!run || run->progressItem->childCount() < 2) return;
  run->progressItem->child(1)->setText(0, RunCountersText(status));
  auto *bar = qobject_cast<ProgressBarExt *>(ui.syncobj->itemWidget(run->progressItem, 0));
  if (!bar) return;
  bar->SetText(RunBarText(status));
  bar->setValue(static_cast<int>(status.to_upload_length == 0
                                     ? 0
                                     : status.uploaded_length * 100 / status.to_upload_length));
}

// File rows are keyed by status.second and shown under the counters row. The maps are changed only
// under run->mutex, which OnRunEnding also takes when it clears them.
void Quillfern::OnTransfer(const _TRANSFER_STATUS &status) {
  std::shared_ptr<_SYNCOBJ> run = DisplayedRun();
  if (!run || run->progressItem->childCount() < 2) return;
  QTreeWidgetItem *counters = run->progressItem->child(1);
  QTreeWidgetItem *row = nullptr;
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    auto found = run->fileItems.find(status.second);
    if (found != run->fileItems.end()) {
      row = found->second;
    } else {
      // A row freed by a finished file is reused before a new one is built, so the tree does not
      // grow by one row per file. A reused row keeps its child and bar.
      if (!run->spareItems.empty()) {
        row = run->spareItems.front();
        run->spareItems.pop_front();
      } else {
        // A new row gets one child spanning the columns, carrying its own progress bar. The code
        // below needs that child and bar and stops without them.
        row = new QTreeWidgetItem;
        auto *child = new QTreeWidgetItem;
        row->addChild(child);
        counters->addChild(row);
        child->setFirstColumnSpanned(true);
        auto *fileBar = new ProgressBarExt(ui.syncobj);
        fileBar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        fileBar->setTextVisible(true);
        fileBar->setMinimumWidth(100);
        fileBar->SetText(QStringLiteral("-"));
        fileBar->setValue(0);
        ui.syncobj->setItemWidget(child, 0, fileBar);
        row->setExpanded(true);
      }
      // Both reused and new rows take the file's name before being filed under its key.
      row->setText(0, status.first);
      run->fileItems[status.second] = row;
    }
  }
  if (row->childCount() < 1) return;
  auto *bar = qobject_cast<ProgressBarExt *>(ui.syncobj->itemWidget(row->child(0), 0));
  if (!bar) return;

  const Protocol *from = run->source ? run->source->GetProtocol() : nullptr;
  const Protocol *to = run->target ? run->target->GetProtocol() : nullptr;
  // Each side counts as unauthenticated only when its endpoint exists and its protocol's auth type
  // is AUTHTYPE_NONE. An empty result leaves the bar's text as it was.
  if (std::optional<QString> text = TransferBarText(
          status, from && from->GetAuthType() == AUTHTYPE_NONE, to && to->GetAuthType() == AUTHTYPE_NONE))
    bar->SetText(*text);
  const int percent = TransferPercent(status.transferred, status.total);
  // Download 0 moves the bar's main value; any other download value moves its secondary value, so
  // one bar can show both directions.
  if (status.download == 0)
    bar->setValue(percent);
  else
    bar->SetSecondaryValue(percent);

  // A status with flag 1 and download 0 frees the row. Its name goes back to "-", its key is
  // dropped, and it joins the back of the spare rows. It stays in the tree for the next file.
  if (status.flag == 1 && status.download == 0) {
    row->setText(0, QStringLiteral("-"));
    std::lock_guard<std::mutex> lock(run->mutex);
    run->fileItems.erase(status.second);
    run->spareItems.push_back(row);
  }
}

// Nothing beyond clearing the pending flag happens on a failed or inactive sign-in. Any AERROR
// thrown on the way turns into a posted sign-out; other exceptions are not caught here.
void Quillfern::OnAuthorised(int error) {
  signInPending = false;
  if (error != SUCCESS) return;
  try {
    if (!core.GetAccount().is_active) return;
    if (signIn && SignInResult(*signIn, "remember") == "on")
      SaveRememberedLogin(core.EncryptLogin());
    accountPanel->SetUser(&core);
    LoadSyncs(false);
    // A start in the tray keeps the window hidden only for this first sign-in, since the flag is
    // cleared after.
    if (!trayStart) ShowWindow();
    trayStart = false;
    runner->QueueStartupRuns();
    // Posted rather than called, so the push connection opens after this handler returns to the
    // event loop.
    PostKvEvent<KvOpenPushEvent>(this);
  } catch (AERROR) {
    PostKvEvent<KvSignOutEvent>(this);
  }
}

// The timer is disconnected, deleted later and nulled, so a later OnRunStarted does not stop it a
// second time.
void Quillfern::OnRunEnding(const std::shared_ptr<_SYNCOBJ> &run, const std::shared_ptr<Sync> &engine) {
  if (runTimer) {
    disconnect(runTimer, &QTimer::timeout, this, &Quillfern::OnTimer);
    runTimer->stop();
    runTimer->deleteLater();
    runTimer = nullptr;
  }
  if (!run) return;
  const QString name = ProfileDisplayName(run->settings);
  if (!engine && runReport) runReport->deleteLater();  // no engine was made: nothing can be reported
  // A run whose engine could not even be made failed.
  const _RUNEND end = engine ? engine->GetRunEnd() : _RUNEND{RUN_FAILED, 0, 0};
  ShowTrayMessage(name, RunEndedBalloonText(end),
                  end.state == RUN_FAILED ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                  kBalloonMs);
  // A profile the run changed is written back to the server. This can keep the user in retry boxes
  // before the rows are removed.
  if (engine && engine->IsProfileChanged()) SaveChangedProfile(run);
  if (run->nameLabel) run->nameLabel->setText(name);
  delete run->progressItem;  // with the status, counters and file rows
  run->progressItem = nullptr;
  // The entries in both maps pointed at rows just deleted with the progress row, so they are
  // cleared, under the same lock OnTransfer uses.
  std::lock_guard<std::mutex> rows(run->mutex);
  run->fileItems.clear();
  run->spareItems.clear();
}

void Quillfern::OnRunGone() {
  UpdateSyncs();
  // Tab 1 is the history tab; other tabs are not refilled.
  if (ui.ctlMain->currentIndex() == 1) FillHistory();  // the tab shows the run's end
}

void Quillfern::SaveChangedProfile(const std::shared_ptr<_SYNCOBJ> &profile) {
  try {
    // Each refused update asks the user; Cancel leaves the server's copy unchanged. An exception
    // ends the attempt silently.
    while (!core.UpdateItem(profile->id, profile->guid, profile->settings.ToString()))
      if (!AskRetryAfterServerError()) return;
  } catch (...) {
  }
}

// Shared by profile removal and by saving a changed profile. True only for Retry, the default;
// closing the box counts as Cancel.
bool Quillfern::AskRetryAfterServerError() {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  QApplication::tr("Error occurred while remove Quillfern setting"),
                  QMessageBox::Retry | QMessageBox::Cancel, this);
  box.setInformativeText(QApplication::tr("If the issue persists, please contact Quillfern support."));
  box.setDefaultButton(QMessageBox::Retry);
  return box.exec() == QMessageBox::Retry;
}

void Quillfern::OnUpdateOffer(const _QFUPDATEINFO &offer) {
  // An empty version hides the link, while an empty release-note address keeps the previous
  // "What's new?" link.
  if (!offer.version.isEmpty()) {
    ui.ctlUpdateInfo->setText(
        QApplication::tr("<a href=\"%1\">A new version of Quillfern is available!</a>")
            .arg(offer.download_url.toHtmlEscaped()));
    ui.ctlUpdateInfo->show();
  } else {
    ui.ctlUpdateInfo->hide();
  }
  if (!offer.release_note_url.isEmpty())
    ui.ctlReleaseNote->setText(QApplication::tr("<a href=\"%1\">What's new?</a>")
                                   .arg(offer.release_note_url.toHtmlEscaped()));
  if (!offer.begintimer) return;
  QSettings settings;
  settings.beginGroup(QStringLiteral("settings"));
  const bool autoUpdate = settings.value(QStringLiteral("autoupdate"), true).toBool();
  // Queued by slot name, so the update starts after this handler ends. It goes through
  // StartUpdate, which waits 10 s at a time while a run is busy.
  auto updateNow = [this, &offer] {
    QMetaObject::invokeMethod(this, "UpdateNow", Qt::QueuedConnection,
                              Q_ARG(QString, offer.download_url));
  };
  // Not forced, the offer updates only with auto-update on and an address. Forced with auto-update
  // on, it updates if there is an address. Forced with auto-update off and an address, the user is
  // asked, and the program quits after either answer.
  if (!offer.force_update) {
    if (autoUpdate && !offer.download_url.isEmpty()) updateNow();
    return;
  }
  if (autoUpdate) {
    if (!offer.download_url.isEmpty()) updateNow();
    return;
  }
  if (offer.download_url.isEmpty()) return;
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                  QApplication::tr("Quillfern %1 is now available. Update now?").arg(offer.version),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);  // the version text comes from the server
  box.setDefaultButton(QMessageBox::Yes);
  // Accepted, the update starts as the program quits: once the runs have
  // stopped, before the event loop ends (a run going on now would otherwise
  // keep it waiting past the quit). A download address refused or opened by
  // nothing is shown to the user then.
  if (box.exec() == QMessageBox::Yes) updateAtQuit = offer.download_url;
  PostKvEvent<KvQuitEvent>(this);
}
