/*
 * A modal dialog edits a sync profile's schedule, transfer strategy and filter, held in the
 * profile's JSON settings. Init builds the form, wires the radio buttons and OK/Cancel, then
 * copies /time, /strategy and /filter into the widgets and shows the two folders. OnOK rebuilds
 * the time and strategy objects from the widgets and replaces them in the settings. Only when the
 * dialog was made with a main window and the profile has an item does Save then send the settings
 * to the core, asking the user whether to retry when the core does not store them.
 */
#include "setup/sync_conf.h"

#include <QApplication>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "common/json_object.h"
#include "core/plugins/protocol.h"
#include "core/sync/sync_object.h"
#include "setup/profile_text.h"
#include "ui/mainwindow/profile_texts.h"
#include "ui/mainwindow/quillfern.h"

namespace {

// A titled dialog with a system menu and a close button, and no other title-bar hints.
constexpr Qt::WindowFlags kFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Translations are looked up under the dialog's own context, the one the form file uses too.
QString Tr(const char *text) { return QApplication::translate("SyncConf", text); }

// Shows a side's folder beside its plug-in's icon; false when the profile has no such path.
bool ShowFolder(const JsonObject &settings, const char *path, const ProtocolItem *side,
                QLabel *icon, QLabel *text) {
  // Absence is checked first, so the labels stay empty and the caller can hide the folder box.
  if (!settings.Has(path)) return false;
  // A side without a protocol object keeps an empty icon but still shows its path; icons are
  // scaled to 24×24 keeping their aspect ratio.
  if (side && side->GetProtocol())
    icon->setPixmap(side->GetProtocol()->GetIcon().scaled(24, 24, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
  text->setText(DisplayPath(QString::fromStdString(ProfileText(settings, path))));
  return true;
}

}  // namespace

// Only this constructor keeps the window, which later turns OK into a save.
SyncConf::SyncConf(std::shared_ptr<_SYNCOBJ> conf, Quillfern *window)
    : QDialog(window, kFlags), profile(std::move(conf)), mainWindow(window) {
  Init();
}

// mainWindow stays null here, so OnOK only writes into the profile.
SyncConf::SyncConf(std::shared_ptr<_SYNCOBJ> conf, QWidget *parent)
    : QDialog(parent, kFlags), profile(std::move(conf)) {
  Init();
}

SyncConf::~SyncConf() = default;

void SyncConf::Init() {
  // setupUi must come first: every ui pointer used below is set there.
  ui.setupUi(this);
  ui.ctlSyncFilterHelp->hide();
  // A schedule of 0 or more than 99 minutes is refused at OK.
  ui.ctlDetectEveryMin->setValidator(new QIntValidator(1, 99, ui.ctlDetectEveryMin));
  connect(ui.btnAutoDetect, &QRadioButton::toggled, this, &SyncConf::OnAutoDetectToggled);
  connect(ui.btnCustomized, &QRadioButton::toggled, this, &SyncConf::OnCustomizedToggled);
  connect(ui.btnManual, &QRadioButton::toggled, this, &SyncConf::OnManualToggled);
  connect(ui.ctlSingleThread, &QRadioButton::toggled, this, &SyncConf::OnSingleThreadToggled);
  connect(ui.ctlMultiThread, &QRadioButton::toggled, this, &SyncConf::OnMultiThreadToggled);
  connect(ui.btnOK, &QPushButton::clicked, this, &SyncConf::OnOK);
  connect(ui.btnCancel, &QPushButton::clicked, this, &SyncConf::OnCancel);
  // Both transfer modes stay hidden; Init fixes the form on the multi-thread mode below.
  ui.ctlSingleThread->hide();
  ui.ctlMultiThread->hide();
  // Without a profile the form keeps setupUi's defaults: Auto-Sync, every 10 minutes, one upload.
  if (!profile) return;
  JsonObject &settings = profile->settings;
  // An invalid or non-object settings document is replaced in the profile by an empty one, so the
  // Has and Set calls below work on an object.
  if (!settings.IsValid() || !settings.Node().isObject()) settings = JsonObject();

  // An absent /time/type counts as auto; a type matching none of the branches below leaves the
  // schedule buttons as setupUi set them.
  const std::string type = settings.Has("/time/type") ? ProfileText(settings, "/time/type") : "auto";
  const bool from = ShowFolder(settings, "/from/fullpath", profile->source.get(), ui.ctlFromIcon,
                               ui.ctlFromPath);
  const bool to =
      ShowFolder(settings, "/to/fullpath", profile->target.get(), ui.ctlToIcon, ui.ctlToPath);
  // The box shows the pair or nothing: one folder alone is no sync to show.
  if (!from || !to) ui.ctlSyncInfo->hide();

  if (type == "auto") {
    ui.btnAutoDetect->setChecked(true);
    // Called directly because setChecked emits toggled only on a change, and Auto-Sync is already
    // checked by setupUi, so otherwise the customized controls would stay enabled.
    OnCustomizedToggled(false);
  } else if (type == "customized") {
    ui.btnCustomized->setChecked(true);
    // Any detect_type other than "hour", an absent one included, selects the minutes form; without
    // a stored interval the field keeps its "10".
    if (ProfileText(settings, "/time/detect_type") == "hour") {
      ui.btnDetectEveryHour->setChecked(true);
    } else {
      ui.btnDetectEvery->setChecked(true);
      if (settings.Has("/time/detect_interval"))
        ui.ctlDetectEveryMin->setText(
            QString::fromStdString(ProfileText(settings, "/time/detect_interval")));
    }
    OnCustomizedToggled(true);
  } else if (type == "manual") {
    ui.btnManual->setChecked(true);
    OnCustomizedToggled(false);
  }

  // Large-file mode is not offered any more: a profile that had it comes
  // back to one upload at a time in small-file mode.
  if (settings.Has("/strategy/burst") && ProfileBool(settings, "/strategy/burst")) {
    JsonObject strategy;
    strategy.Set("burst", false);
    strategy.Set("thread", 1);
    settings.Set("strategy", strategy);
  }
  // setupUi already checked this button, so no toggled signal fires; the explicit call enables the
  // thread-count widgets.
  ui.ctlMultiThread->setChecked(true);
  OnMultiThreadToggled(true);
  if (settings.Has("/strategy/thread"))
    ui.ctlThreadCount->setValue(ProfileInt(settings, "/strategy/thread", 1));
  if (settings.Has("/filter"))
    ui.ctlFilter->setPlainText(QString::fromStdString(ProfileText(settings, "/filter")));
}

void SyncConf::OnCustomizedToggled(bool checked) {
  ui.btnDetectEvery->setEnabled(checked);
  ui.ctlDetectEveryMin->setEnabled(checked);
  ui.ctlDetectEveryMinText->setEnabled(checked);
  ui.btnDetectEveryHour->setEnabled(checked);
}

void SyncConf::OnMultiThreadToggled(bool checked) {
  ui.ctlThreadCountText0->setEnabled(checked);
  ui.ctlThreadCount->setEnabled(checked);
  ui.ctlThreadCountText1->setEnabled(checked);
}

void SyncConf::OnCancel() { reject(); }

void SyncConf::OnOK() {
  // Without a profile OK does nothing and the dialog stays open.
  if (!profile) return;
  // A fresh time object replaces the stored one whole, so keys of an earlier choice, such as
  // detect_interval after switching to hourly, are dropped.
  JsonObject time;
  if (ui.btnCustomized->isChecked()) {
    time.Set("type", "customized");
    if (ui.btnDetectEveryHour->isChecked()) {
      time.Set("detect_type", "hour");
    } else {
      // The validator allows 1 to 99, so an empty field or "0" fails here; the warning is shown
      // and the dialog stays open with nothing written.
      if (!ui.ctlDetectEveryMin->hasAcceptableInput()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        Tr("Please enter a number of minutes from 1 to 99."), QMessageBox::Ok,
                        this);
        box.exec();
        return;
      }
      time.Set("detect_type", "min");
      // Stored as text, e.g. "15", the form Init reads back with ProfileText.
      time.Set("detect_interval", ui.ctlDetectEveryMin->text().toStdString());
    }
  } else if (ui.btnManual->isChecked()) {
    time.Set("type", "manual");
  } else {
    time.Set("type", "auto");
  }
  JsonObject &settings = profile->settings;
  settings.Set("time", time);
  settings.Set("filter", ui.ctlFilter->toPlainText().toStdString());
  JsonObject strategy;
  // With the single-thread button hidden and the multi-thread one checked by Init, this writes
  // false.
  strategy.Set("burst", ui.ctlSingleThread->isChecked());
  strategy.Set("thread", ui.ctlThreadCount->value());
  settings.Set("strategy", strategy);
  // The settings in memory were already changed above, whatever the save's outcome; a false Save
  // keeps the dialog open, a true one closes it.
  if (mainWindow && profile->item && !Save()) return;
  accept();
}

bool SyncConf::Save() {
  // Loops until the core stores the settings or the user picks anything but Retry in the warning
  // box.
  for (;;) {
    bool stored = false;
    try {
      // The settings go out as one compact JSON text together with the profile's id and guid.
      stored = mainWindow->GetCore()->UpdateItem(profile->id, profile->guid,
                                                 CompactText(profile->settings));
    } catch (...) {
      // The account client has shown the server's answer: the user may try again.
      return false;
    }
    if (stored) return true;
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    Tr("Error occurred while remove Quillfern setting"),
                    QMessageBox::Retry | QMessageBox::Cancel, this);
    box.setInformativeText(Tr("If the issue persists, please contact Quillfern support."));
    box.setDefaultButton(QMessageBox::Retry);
    // Cancel or closing the box ends the loop with true, so OnOK still accepts and closes the
    // dialog.
    if (box.exec() != QMessageBox::Retry) return true;
  }
}
