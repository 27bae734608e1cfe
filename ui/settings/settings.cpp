/*
 * Modal settings dialog backed by the QSettings group "settings". Load fills the controls from the
 * stored values and from the autostart entry actually on disk. OnOK disables its button, calls
 * Save, then accepts. Save writes every value and syncs, re-applies the log level, writes or
 * removes the autostart entry, and switches the language only when it changed. Cancel writes
 * nothing. The licence link opens LicenseInfo with the same account client.
 */
#include "ui/settings/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QSettings>
#include <QUrl>

#include "common/program_logger.h"
#include "common/write_log.h"
#include "core/app/app_paths.h"
#include "core/app/kv_application.h"
#include "ui/settings/license_info.h"
#include "platform/proxy/proxy.h"
#include "ui/settings/autostart_entry.h"
#include "ui/widgets/location_box.h"
#include "ui_settings.h"

namespace {

constexpr int kEnglish = QLocale::English;  // 31

// Null when the application object is not a KvApplication; Load then offers only English, and Save
// skips the language switch.
KvApplication *Application() { return qobject_cast<KvApplication *>(QCoreApplication::instance()); }

}  // namespace

Settings::Settings(KvCore *core, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      form_(std::make_unique<Ui::Settings>()),
      core_(core) {
  InitShellResources();
  form_->setupUi(this);
  Load();
  connect(form_->ctlDownloadLimit, &QCheckBox::toggled, this, &Settings::OnDownloadLimitToggled);
  connect(form_->ctlUploadLimit, &QCheckBox::toggled, this, &Settings::OnUploadLimitToggled);
  connect(form_->btnProxy, &QPushButton::clicked, this, &Settings::OnProxy);
  connect(form_->btnOpenLog, &QPushButton::clicked, this, &Settings::OnOpenLog);
  connect(form_->btnOK, &QPushButton::clicked, this, &Settings::OnOK);
  connect(form_->btnCancel, &QPushButton::clicked, this, &Settings::OnCancel);
  connect(form_->ctlLicense, &QLabel::linkActivated, this, &Settings::OnLicenseLink);
  // Opening changes nothing on disk: the stored level is only re-applied to
  // the logger, and the autostart entry waits for OK.
  ApplyLogLevel();
}

Settings::~Settings() = default;

void Settings::Load() {
  QSettings settings;
  settings.beginGroup("settings");
  // The item order is what "loglevel" stores, as an index. The default 1 selects MESSAGE, and
  // qBound clamps stray values: a stored 9 shows CRITICAL (4), and -3 shows DEBUG (0).
  form_->ctlLogLevel->addItems({"DEBUG", "MESSAGE", "WARNING", "ERROR", "CRITICAL"});
  form_->ctlLogLevel->setCurrentIndex(qBound(0, settings.value("loglevel", 1).toInt(), 4));

  // The box shows what the session does now, not what was last chosen: the
  // entry is written only on OK, and may have been removed or changed since.
  form_->ctlStartup->setChecked(AutostartEntryInEffect(QCoreApplication::applicationFilePath()));
  form_->ctlAutoUpdate->setChecked(settings.value("autoupdate", true).toBool());
  form_->ctlUpdateBeta->setChecked(settings.value("updatetobeta", false).toBool());
  form_->ctlNotify->setChecked(settings.value("notify", true).toBool());
  const bool limitDownload = settings.value("limitdownload", false).toBool();
  const bool limitUpload = settings.value("limitupload", false).toBool();
  form_->ctlDownloadLimit->setChecked(limitDownload);
  form_->ctlUploadLimit->setChecked(limitUpload);
  // The toggled signals are connected only after Load, and setChecked(false) on an unchecked box
  // emits nothing anyway. The direct calls set the enabled state of the speed fields.
  OnDownloadLimitToggled(limitDownload);
  OnUploadLimitToggled(limitUpload);
  // Speeds are kept as text, with "2000" when none is stored.
  form_->ctlDownloadLimited->setText(settings.value("downloadspeed", "2000").toString());
  form_->ctlUploadLimited->setText(settings.value("uploadspeed", "2000").toString());

  // Each language item carries its QLocale::Language value as user data; the stored "locale" is
  // matched against that data.
  const int stored = settings.value("locale", kEnglish).toInt();
  KvApplication *app = Application();
  // Without an application object, or when it reports no "en" language, English is added by hand
  // so the fallback lookup below has an item to find.
  if (!app || !app->HasLanguage("en")) form_->ctlTranslate->addItem("English", kEnglish);
  if (app) {
    const auto translators = app->GetTranslators();
    for (auto it = translators.constBegin(); it != translators.constEnd(); ++it) {
      // Each translator key is read as a locale name and reduced to its language. For example,
      // "de_DE" gives the item German with QLocale::German as data.
      const QLocale::Language language = QLocale(it.key()).language();
      form_->ctlTranslate->addItem(QLocale::languageToString(language), static_cast<int>(language));
    }
  }
  int current = form_->ctlTranslate->findData(stored, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A stored language whose catalogue is gone shows (and is saved as) English.
  if (current < 0)
    current = form_->ctlTranslate->findData(kEnglish, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  form_->ctlTranslate->setCurrentIndex(current);
}

void Settings::Save() {
  QSettings settings;
  settings.beginGroup("settings");
  // Read before it is overwritten, so the check at the end compares against the language that was
  // in effect.
  const int previousLocale = settings.value("locale", kEnglish).toInt();
  const int level = form_->ctlLogLevel->currentIndex();
  settings.setValue("loglevel", level);
  settings.setValue("startup", form_->ctlStartup->isChecked());
  settings.setValue("autoupdate", form_->ctlAutoUpdate->isChecked());
  settings.setValue("updatetobeta", form_->ctlUpdateBeta->isChecked());
  settings.setValue("notify", form_->ctlNotify->isChecked());
  settings.setValue("limitdownload", form_->ctlDownloadLimit->isChecked());
  settings.setValue("limitupload", form_->ctlUploadLimit->isChecked());
  settings.setValue("downloadspeed", form_->ctlDownloadLimited->text());
  settings.setValue("uploadspeed", form_->ctlUploadLimited->text());
  const QVariant data = form_->ctlTranslate->currentData(Qt::UserRole);
  // With no selected item, currentData is invalid and 0 is stored.
  const int locale = data.isValid() ? data.toInt() : 0;
  settings.setValue("locale", locale);
  // Writes the values to storage now, before the autostart and language steps below run.
  settings.sync();

  ApplyLogLevel();

  const bool startup = form_->ctlStartup->isChecked();
  // The entry follows the box: checked writes (replaces) it with the current executable path, and
  // unchecked removes it. A failure is only logged with the file's path; the other settings stay
  // saved and the dialog still closes.
  if (!(startup ? WriteAutostartEntry(QCoreApplication::applicationFilePath()) : RemoveAutostartEntry()))
    WriteLog(GetProgramLogger(), LOG_WARNING, "[QUILLFERN ] Autostart entry not %s : %s",
             startup ? "written" : "removed", AutostartFile().toUtf8().constData());

  // SetLanguage runs only on an actual change, and only when the application object is a
  // KvApplication.
  if (locale != previousLocale)
    if (KvApplication *app = Application()) app->SetLanguage(static_cast<QLocale::Language>(locale));
}

void Settings::ApplyLogLevel() {
  // Combo index 0..4 becomes logger level 1..5; for example, WARNING at index 2 sets level 3. With
  // no program logger, nothing happens.
  if (ILogger *log = GetProgramLogger()) log->SetLevel(form_->ctlLogLevel->currentIndex() + 1);
}

void Settings::OnProxy() { SetProxy(this); }

void Settings::OnDownloadLimitToggled(bool on) {
  form_->ctlDownloadLimited->setEnabled(on);
  form_->ctlDownloadLimitedText->setEnabled(on);
}

void Settings::OnUploadLimitToggled(bool on) {
  form_->ctlUploadLimited->setEnabled(on);
  form_->ctlUploadLimitedText->setEnabled(on);
}

void Settings::OnOpenLog() {
  const QString folder = LogFolder();
  // openUrl returns false when nothing on the desktop opens the folder.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  // No file manager is set up: the path, for the user to open by hand.
  ShowLocationBox(this, tr("No file manager could open the log folder. It is:"),
                  QDir::toNativeSeparators(folder));
}

void Settings::OnOK() {
  // Disabled before saving so the button takes no further click while the entries are written;
  // accept() follows only after Save has returned.
  form_->btnOK->setEnabled(false);
  Save();
  accept();
}

void Settings::OnCancel() { reject(); }

void Settings::OnLicense() {
  // Modal and parented to this dialog; exec blocks until the licence dialog closes, and the same
  // account client is passed on.
  LicenseInfo dialog(core_, this);
  dialog.exec();
}

// The link's target is ignored: any link in the label opens the licence dialog.
void Settings::OnLicenseLink(QString) { OnLicense(); }
