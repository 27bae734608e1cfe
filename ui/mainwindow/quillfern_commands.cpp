// The main window's commands: the toolbar, the tree's selection, the update
// links, and the two questions worker threads ask through the window.
#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "common/aerror.h"
#include "common/http/hide_secrets.h"
#include "common/write_log.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/sync/sync_object.h"
#include "core/sync/sync_profile.h"
#include "ui/mainwindow/external_dialogs.h"
#include "ui/launch/external_launch.h"
#include "ui/mainwindow/profile_roles.h"
#include "ui/mainwindow/profile_texts.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/widgets/message_box_ext.h"
#include "ui/widgets/offered_link.h"

namespace {

constexpr int kBalloonMs = 10000;
constexpr int kUpdateRetryMs = 10000;

bool UpdateToBeta() {
  QSettings settings;
  settings.beginGroup(QStringLiteral("settings"));
  return settings.value(QStringLiteral("updatetobeta"), false).toBool();
}

// The guids of the selected profile rows, in the order of the selection.
std::vector<std::string> SelectedGuids(QTreeWidget *tree) {
  std::vector<std::string> guids;
  for (QTreeWidgetItem *item : tree->selectedItems()) {
    const QVariant guid = item->data(0, ProfileGuidRole);
    if (guid.isValid()) guids.push_back(guid.toString().toStdString());
  }
  return guids;
}

// Files listed in the "Sync error" box, as many as a screen holds; the rest
// are counted.
constexpr size_t kListedFailures = 12;
// A longer reason is cut short in the box (the run's report shows it whole).
constexpr int kListedReasonChars = 200;

// The box's text: the count lines, then one line per failed file and per
// folder that could not be read, with its reason, then "and N more" (those
// not named, out of `count` files and the folders). Rich text with every
// name and reason escaped, so a file name that looks like markup shows as it
// is; the count lines alone, as plain text, when nothing is known by name.
QString FailedFilesText(const QStringList &countLines, size_t count, const std::vector<_FAILED_FILE> &files,
                        const std::vector<_FAILED_FILE> &folders) {
  if (files.empty() && folders.empty()) return countLines.join(QLatin1Char('\n'));
  QString html;
  for (const QString &line : countLines) html += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
  std::vector<_FAILED_FILE> named(files);
  named.insert(named.end(), folders.begin(), folders.end());
  QStringList lines;
  for (size_t i = 0; i < named.size() && i < kListedFailures; ++i) {
    // A reason may quote a server's answer or a request: no secret is shown.
    QString reason = QString::fromStdString(HideSecrets(named[i].reason.toStdString()));
    if (reason.size() > kListedReasonChars) reason = reason.left(kListedReasonChars - 1) + QChar(0x2026);
    lines << (reason.isEmpty() ? named[i].path.toHtmlEscaped()
                               : QApplication::tr("%1 : %2").arg(named[i].path, reason).toHtmlEscaped());
  }
  const size_t shown = std::min(named.size(), kListedFailures);
  const size_t total = std::max(count, files.size()) + folders.size();
  if (total > shown) lines << QApplication::tr("and %1 more").arg(total - shown).toHtmlEscaped();
  return html + QStringLiteral("<p>%1</p>").arg(lines.join(QStringLiteral("<br>")));
}

}  // namespace

void Quillfern::OnAddSync() {
  QDialog *dialog = setup.makeAddSync ? setup.makeAddSync(this) : nullptr;
  if (!dialog) return;
  connect(dialog, &QDialog::finished, this, &Quillfern::OnAddSyncFinished);
  dialog->show();
}

void Quillfern::OnAddSyncFinished(int rtn) {
  if (rtn == QDialog::Accepted) LoadSyncs(false);
}

void Quillfern::OnSyncConfFinished(int rtn) {
  if (rtn == QDialog::Accepted) LoadSyncs(false);
}

void Quillfern::OnRemoveSync() {
  for (const std::string &guid : SelectedGuids(ui.syncobj)) {
    std::shared_ptr<_SYNCOBJ> profile = Profile(guid);
    if (!profile) continue;
    QMessageBox ask(QMessageBox::Question, QCoreApplication::applicationName(),
                    QApplication::tr("Remove %1").arg(ProfileDisplayName(profile->settings)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setTextFormat(Qt::PlainText);
    ask.setWindowIcon(QIcon(QStringLiteral(":/quillfern/Resources/RemoveSync.png")));
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) continue;
    for (;;) {
      bool deleted = false;
      try {
        deleted = core.DeleteItem(profile->id);
      } catch (...) {
      }
      if (deleted) break;
      // Anything but Retry ends the whole command: later rows are not asked about.
      if (!AskRetryAfterServerError()) return;
    }
    try {
      FileDB history(profile->guid.c_str());
      history.DropProfile();
    } catch (...) {
    }
    ForgetProfile(guid);
  }
}

void Quillfern::OnSyncNow() {
  // Runs still waiting in the queue: the click does nothing.
  if (!runner->QueuedIds().empty()) return;
  std::vector<std::string> queued;
  std::vector<std::shared_ptr<_SYNCOBJ>> refused;
  for (const std::string &guid : SelectedGuids(ui.syncobj)) {
    std::shared_ptr<_SYNCOBJ> profile = Profile(guid);
    if (!profile || !profile->item) continue;
    if (profile->item->data(0, NotForThisDeviceRole).toBool())
      refused.push_back(profile);
    else
      queued.push_back(guid);
  }
  for (const auto &profile : refused) {
    QMessageBox box(QMessageBox::Information, QApplication::tr("Sync denied"),
                    QApplication::tr("%1 is not a profile for this device")
                        .arg(QString::fromStdString(ProfileText(profile->settings, "/name"))),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
  runner->QueueRuns(queued);
}

void Quillfern::OnStopSync() {
  std::shared_ptr<_SYNCOBJ> run = CurrentRun();
  if (run)
    ShowTrayMessage(ProfileDisplayName(run->settings), QApplication::tr("Stop sync"),
                    QSystemTrayIcon::Information, kBalloonMs);
  runner->StopSync();
}

void Quillfern::OnSyncConfig() {
  const QList<QTreeWidgetItem *> selected = ui.syncobj->selectedItems();
  if (!selected.isEmpty()) OnSyncConfiguration(selected.first(), 0);
}

void Quillfern::OnSyncConfiguration(QTreeWidgetItem *item, int) {
  if (!item) return;
  const std::string guid = item->data(0, ProfileGuidRole).toString().toStdString();
  std::shared_ptr<_SYNCOBJ> profile = Profile(guid);
  if (!profile) {
    QMessageBoxExt box(this);
    box.SetText(QApplication::tr("Sync configuration not found"));
    box.SetInformativeText(QApplication::tr("Remove this configuration?"));
    box.SetStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.SetDefaultButton(QMessageBox::Yes);
    if (box.Exec() == QMessageBox::Yes) delete item;
    return;
  }
  QDialog *dialog = setup.makeSyncConf ? setup.makeSyncConf(profile, this) : nullptr;
  if (!dialog) return;
  connect(dialog, &QDialog::finished, this, &Quillfern::OnSyncConfFinished);
  dialog->show();
}

bool Quillfern::ProfilesInView() const {
  return ui.ctlMain->currentIndex() == 0 && !ui.btnViewHistory->isChecked();
}

void Quillfern::OnSyncObjectChanged() {
  const bool selected = !ui.syncobj->selectedItems().isEmpty();
  // The profile commands act on the selected profiles only while the user
  // sees them: on the history tab their selection is hidden.
  const bool shown = ProfilesInView();
  const bool busy = runner->IsBusy();
  ui.btnRemoveSync->setEnabled(selected && !busy && shown);
  ui.btnSyncConfig->setEnabled(selected && !busy && shown);
  ui.btnSyncNow->setEnabled(selected && shown);
}

void Quillfern::OnSyncObjectClicked(QTreeWidgetItem *, int) { OnSyncObjectChanged(); }

bool Quillfern::CheckUpdate(bool begintimer) {
  // Nobody asked for this check: a failure is logged, never shown, and
  // changes none of the window's update links.
  const LatestVersionAnswer answer = core.AskLatestVersion(UpdateToBeta());
  if (answer.outcome != LatestVersionAnswer::Outcome::Offer &&
      answer.outcome != LatestVersionAnswer::Outcome::UpToDate) {
    WriteLog(setup.log, LOG_WARNING, "[QUILLFERN ] Update check failed");
    return true;
  }
  _QFUPDATEINFO info;
  info.version = answer.offer.version;
  info.release_note_url = answer.offer.release_note_url;
  info.download_url = answer.offer.download_url;
  info.is_beta = answer.offer.is_beta;
  info.force_update = answer.offer.force_update;
  info.begintimer = begintimer;
  PostKvEvent<QfUpdateOfferEvent>(this, info);
  return true;
}

void Quillfern::LookUpLatestVersion(std::function<void(const LatestVersionAnswer &)> done) {
  const bool beta = UpdateToBeta();
  RunInBackground([this, beta, done = std::move(done)] {
    const LatestVersionAnswer answer = core.AskLatestVersion(beta);
    QMetaObject::invokeMethod(this, [done, answer] { done(answer); }, Qt::QueuedConnection);
  });
}

void Quillfern::ShowUpdateCheckFailure(const LatestVersionAnswer &answer) {
  const bool unreached = answer.outcome == LatestVersionAnswer::Outcome::Unreachable;
  QMessageBox box(QMessageBox::Warning, QApplication::tr("Check update"),
                  unreached ? QApplication::tr("Can not connect to %1 server.")
                                  .arg(QCoreApplication::applicationName())
                            : QApplication::tr("The update check failed."),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  if (answer.outcome == LatestVersionAnswer::Outcome::Refused)
    box.setInformativeText(answer.serverError.isEmpty()
                               ? QApplication::tr("Error code : %1").arg(answer.status)
                               : answer.serverError);
  RouteLinks(&box);  // the server's report links its tracking page
  box.exec();
}

void Quillfern::OnCheckUpdate() {
  // The user asked: the answer, or what kept the check from being made, is
  // shown when it comes. A click while a check is under way adds nothing.
  if (userUpdateCheck) return;
  userUpdateCheck = true;
  LookUpLatestVersion([this](const LatestVersionAnswer &answer) {
    userUpdateCheck = false;
    switch (answer.outcome) {
      case LatestVersionAnswer::Outcome::UpToDate:
        QMessageBox::information(this, QApplication::tr("Check update"),
                                 QApplication::tr("Latest version of Quillfern is running."),
                                 QMessageBox::Ok);
        return;
      case LatestVersionAnswer::Outcome::Offer:
        break;
      default:
        ShowUpdateCheckFailure(answer);
        return;
    }
    QMessageBox ask(QMessageBox::Information, QApplication::tr("Check update"),
                    QApplication::tr("Quillfern %1 is now available. Update now?").arg(answer.offer.version),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setTextFormat(Qt::PlainText);
    // The answer is the user's one decision: Yes starts the update at once
    // rather than asking again in the update dialog.
    if (ask.exec() == QMessageBox::Yes) StartUpdate(answer.offer.download_url, true);
  });
}

void Quillfern::OnUpdateLink(QString) {
  if (userUpdateCheck) return;
  userUpdateCheck = true;
  LookUpLatestVersion([this](const LatestVersionAnswer &answer) {
    userUpdateCheck = false;
    if (answer.outcome == LatestVersionAnswer::Outcome::Offer)
      RunUpdateDialog(answer.offer, this);
    else if (answer.outcome != LatestVersionAnswer::Outcome::UpToDate)
      ShowUpdateCheckFailure(answer);
  });
}

void Quillfern::OnReleaseNote(QString href) {
  // In the user's browser, as every link the program offers; where nothing
  // opens it the address is shown to copy.
  OpenOfferedLink(this, QUrl(href, QUrl::TolerantMode));
}

void Quillfern::UpdateNow(QString href) { StartUpdate(href, false); }

void Quillfern::StartUpdate(const QString &href, bool userAsked) {
  if (runner->IsBusy()) {
    QTimer::singleShot(kUpdateRetryMs, this, [this, href, userAsked] { StartUpdate(href, userAsked); });
    return;
  }
  StartUpdater(href, setup.log, QString(), userAsked ? OfferedUpdateFallbacks(this) : UpdateFallbacks());
}

void Quillfern::OnLogout() {
  if (core.GetToken().empty()) return;
  ui.ctlUpdateInfo->setText(QString());
  ui.ctlUpdateInfo->hide();
  DisconnectPush();
  setEnabled(false);
  StartWorker(&Quillfern::LogoutWorker);
}

void Quillfern::OnQuit() {
  quitBegun = true;
  setEnabled(false);
  StartWorker(&Quillfern::QuitWorker);
}

void Quillfern::StartWorker(void (Quillfern::*body)()) {
  ++workers;  // the destructor waits for it
  std::thread([this, body] {
    (this->*body)();
    --workers;
  }).detach();
}

void Quillfern::OnSettings() {
  // The about box links the running build's release notes: when the server
  // has not given the record yet, it is asked for again (the box shows the
  // local version until it comes).
  if (!core.CachedVersionInfo(nullptr)) RunInBackground([this] { AskVersionRecord(); });
  // The check after OK is not the user's: it runs in the background and a
  // failure stays in the log.
  if (RunSettingsDialog(&core, this) == QDialog::Accepted) RunInBackground([this] { CheckUpdate(false); });
}

void Quillfern::messageClicked() { ShowWindow(); }

int Quillfern::MessageBox(QString title, QString message, QMessageBox::StandardButtons buttons,
                          QMessageBox::StandardButton defbutton) {
  if (runner->IsQuitting()) return defbutton;  // the window is going away: no box
  QMessageBoxExt box(this);
  box.SetText(title);
  box.SetInformativeText(message);
  box.SetStandardButtons(buttons);
  box.SetDefaultButton(defbutton);
  return box.Exec();
}

int Quillfern::ShowFailSelection(int fail_count) {
  if (runner->IsQuitting()) return QMessageBox::Discard;
  // The run thread waits for the answer: its failed files stay as they are.
  const std::shared_ptr<Sync> engine = runner->CurrentEngine();
  const std::vector<_FAILED_FILE> folders = engine ? engine->UnreadFolders() : std::vector<_FAILED_FILE>();
  // The files line whenever files failed (or nothing else is known); the
  // folders that could not be read, which Retry reads again, are counted too.
  QStringList countLines;
  if (fail_count > 0 || folders.empty())
    countLines << QApplication::tr("%1 file(s) did not sync correctly.").arg(fail_count);
  if (!folders.empty())
    countLines << QApplication::tr("%1 folder(s) could not be read.").arg(folders.size());
  QMessageBoxExt box(this);
  box.SetText(QApplication::tr("Sync error"));
  box.SetInformativeText(FailedFilesText(countLines, static_cast<size_t>(std::max(fail_count, 0)),
                                         engine ? engine->FailedFiles() : std::vector<_FAILED_FILE>(),
                                         folders));
  box.SetStandardButtons(QMessageBox::Retry | QMessageBox::Discard);
  box.SetDefaultButton(QMessageBox::Retry);
  return box.Exec();
}

void Quillfern::__OnShowMBEx(QMessageBoxExt *ext) {
  if (ext) ext->ExecAndRelease();
}
