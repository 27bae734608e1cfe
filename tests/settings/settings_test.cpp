// The settings dialog: defaults on an empty store, what opening and saving
// write (autostart entry, log level, language), and its three commands.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/app/app_paths.h"
#include "core/app/kv_application.h"
#include "ui/settings/license_info.h"
#include "tests/app/app_test_env.h"
#include "tests/kit/test_catalogue.h"
#include "ui/settings/autostart_entry.h"
#include "ui/settings/settings.h"

namespace {

// qobject_cast returns null if the running application is not a KvApplication, so every use here
// relies on the test main creating one.
KvApplication *App() { return qobject_cast<KvApplication *>(QCoreApplication::instance()); }

template <typename T>
T *Child(QWidget &dialog, const char *name) {
  T *widget = dialog.findChild<T *>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

QString ReadFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Closes the next modal dialog of type T (accepting it) once it shows.
template <typename T>
class ModalCloser : public QObject {
 public:
  // Polls on every event-loop pass and stops after the first modal dialog it finds, so only one
  // dialog is closed for each closer. It rejects that dialog.
  ModalCloser() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        // The inherits() check by class name is a second way to match, for a dialog that
        // qobject_cast does not identify as T.
        seen = qobject_cast<T *>(dialog) != nullptr || dialog->inherits(T::staticMetaObject.className());
        // The class name is kept so that a failing expectation can print which dialog opened
        // instead.
        className = dialog->metaObject()->className();
        timer_.stop();
        dialog->reject();
      }
    });
    timer_.start(0);
  }
  bool seen = false;
  QString className;

 private:
  QTimer timer_;
};

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // QDesktopServices calls this handler by its slot name, which is why the class needs Q_OBJECT
  // and the moc include at the end of the file.
  void Open(const QUrl &url) { urls << url; }
};

class SettingsDialog : public ::testing::Test {
 protected:
  // Runs once per suite. The TempDir is static so that the catalogue folder lives as long as the
  // suite; the two catalogues are what give the language box its two items.
  static void SetUpTestSuite() {
    static TempDir catalogues;
    for (const char *name : {"quillfern_en.qm", "quillfern_de.qm"})
      ASSERT_TRUE(WriteTestCatalogue(catalogues / name));
    App()->SetTranslationsFolder(QString::fromStdString(catalogues.path()));
    App()->LoadTranslations();
  }
  // Each test starts with no stored settings, English, no autostart entry and a known log mask.
  // The mask lets a test see whether opening the dialog applied a stored level.
  void SetUp() override {
    QSettings().remove("settings");
    App()->SetLanguage(QLocale::English);
    RemoveAutostartEntry();
    g_log->SetMask(0x1F);
  }
};

TEST_F(SettingsDialog, EmptyStoreShowsTheDefaultsAndOnlyOkWritesThem) {
  {
    Settings dialog(nullptr, nullptr);
    // With an empty store, the log level box shows its default.
    EXPECT_EQ(Child<QComboBox>(dialog, "ctlLogLevel")->currentText(), "MESSAGE");
    // No autostart entry yet: the box shows that the session does not start it.
    EXPECT_FALSE(Child<QCheckBox>(dialog, "ctlStartup")->isChecked());
    EXPECT_EQ(Child<QCheckBox>(dialog, "ctlStartup")->text(), "Run Quillfern when the session starts");
    EXPECT_TRUE(Child<QCheckBox>(dialog, "ctlAutoUpdate")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "ctlUpdateBeta")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "ctlNotify")->isChecked());
    for (const char *limit : {"ctlDownloadLimit", "ctlUploadLimit"})
      EXPECT_FALSE(Child<QCheckBox>(dialog, limit)->isChecked()) << limit;
    for (const char *field : {"ctlDownloadLimited", "ctlUploadLimited"}) {
      EXPECT_EQ(Child<QLineEdit>(dialog, field)->text(), "2000") << field;
      EXPECT_FALSE(Child<QLineEdit>(dialog, field)->isEnabled()) << field;
    }
    auto *languages = Child<QComboBox>(dialog, "ctlTranslate");
    EXPECT_EQ(languages->count(), 2) << "one item per catalogue, no extra English";
    EXPECT_EQ(languages->currentText(), "English");
    // Only constructing the dialog has changed the mask from 0x1F to 0x1E.
    EXPECT_EQ(g_log->GetLevelMask(), 0x1E) << "the stored level is re-applied: index plus 1";

    // Opening and cancelling writes nothing: no start at login without OK.
    Child<QPushButton>(dialog, "btnCancel")->click();
  }
  // After Cancel, neither the autostart file nor the startup key exists.
  EXPECT_FALSE(QFile::exists(AutostartFile()));
  EXPECT_FALSE(QSettings().contains("settings/startup"));

  {
    Settings dialog(nullptr, nullptr);
    Child<QCheckBox>(dialog, "ctlStartup")->setChecked(true);
    Child<QPushButton>(dialog, "btnOK")->click();
  }
  QSettings settings;
  // OK writes the defaults the dialog showed, including the download speed field's "2000" even
  // though its limit is off.
  EXPECT_EQ(settings.value("settings/loglevel").toInt(), 1);
  EXPECT_EQ(settings.value("settings/startup").toBool(), true);
  // The language is stored as an int; English is expected here because SetUp selected it.
  EXPECT_EQ(settings.value("settings/locale").toInt(), 31);
  EXPECT_EQ(settings.value("settings/downloadspeed").toString(), "2000");
  const QString entry = ReadFile(AutostartFile());
  // The entry's Exec line must match AutostartExecLine for the path of the running test program.
  EXPECT_TRUE(entry.contains("Exec=" + AutostartExecLine(QCoreApplication::applicationFilePath()) + "\n"))
      << entry.toStdString();
}

TEST_F(SettingsDialog, OkWritesTheChoicesAndTheAutostartEntryFollowsStartup) {
  {
    Settings dialog(nullptr, nullptr);
    Child<QCheckBox>(dialog, "ctlStartup")->setChecked(false);
    Child<QComboBox>(dialog, "ctlLogLevel")->setCurrentIndex(3);
    Child<QCheckBox>(dialog, "ctlDownloadLimit")->setChecked(true);
    // Checking the limit box enables its field.
    EXPECT_TRUE(Child<QLineEdit>(dialog, "ctlDownloadLimited")->isEnabled());
    Child<QLineEdit>(dialog, "ctlDownloadLimited")->setText("512");
    Child<QPushButton>(dialog, "btnOK")->click();
    // Read while the dialog still exists, inside this scope.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  QSettings settings;
  EXPECT_FALSE(QFile::exists(AutostartFile()));
  EXPECT_EQ(settings.value("settings/loglevel").toInt(), 3);
  EXPECT_EQ(g_log->GetLevelMask(), 0x18);
  EXPECT_TRUE(settings.value("settings/limitdownload").toBool());
  EXPECT_EQ(settings.value("settings/downloadspeed").toString(), "512");

  // Cancel writes nothing; opening only re-applied the stored level.
  g_log->SetMask(0x1F);
  {
    Settings dialog(nullptr, nullptr);
    EXPECT_EQ(g_log->GetLevelMask(), 0x18);
    Child<QCheckBox>(dialog, "ctlStartup")->setChecked(true);
    Child<QPushButton>(dialog, "btnCancel")->click();
  }
  // Cancel after checking startup writes neither the file nor the stored choice.
  EXPECT_FALSE(QFile::exists(AutostartFile()));
  EXPECT_FALSE(QSettings().value("settings/startup").toBool());
  {
    Settings dialog(nullptr, nullptr);
    Child<QCheckBox>(dialog, "ctlStartup")->setChecked(true);
    Child<QPushButton>(dialog, "btnOK")->click();
  }
  EXPECT_TRUE(QFile::exists(AutostartFile()));
}

TEST_F(SettingsDialog, TheSameLanguageIsNotSwitchedTwice) {
  // German is both stored and current, so pressing OK without changing the language should not
  // switch it.
  QSettings().setValue("settings/locale", static_cast<int>(QLocale::German));
  App()->SetLanguage(QLocale::German);
  LanguageWatcher window;
  QCoreApplication::processEvents();
  // Zeroed after pending events have run, so only changes caused by the dialog are counted.
  window.changes = 0;
  {
    Settings dialog(nullptr, nullptr);
    EXPECT_EQ(Child<QComboBox>(dialog, "ctlTranslate")->currentText(), "German");
    Child<QPushButton>(dialog, "btnOK")->click();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(window.changes, 0);
  EXPECT_EQ(App()->GetLanguage(), "de");

  {
    Settings dialog(nullptr, nullptr);
    auto *languages = Child<QComboBox>(dialog, "ctlTranslate");
    languages->setCurrentIndex(languages->findText("English"));
    Child<QPushButton>(dialog, "btnOK")->click();
  }
  // The language switch arrives through events, so the test polls for it instead of checking at
  // once.
  EXPECT_TRUE(ProcessUntil([&] { return window.changes > 0; }));
  EXPECT_EQ(App()->GetLanguage(), "en");
  EXPECT_EQ(QSettings().value("settings/locale").toInt(), 31);
}

TEST_F(SettingsDialog, StoredLanguageWithoutACatalogueFallsBackToEnglish) {
  // French has no catalogue among the two written for the suite, so the box falls back to English.
  QSettings().setValue("settings/locale", static_cast<int>(QLocale::French));
  Settings dialog(nullptr, nullptr);
  EXPECT_EQ(Child<QComboBox>(dialog, "ctlTranslate")->currentText(), "English");
  Child<QPushButton>(dialog, "btnOK")->click();
  EXPECT_EQ(QSettings().value("settings/locale").toInt(), 31) << "English is saved, not 0";
}

TEST_F(SettingsDialog, CommandsOpenTheLogFolderTheLicenceAndTheProxyDialog) {
  Settings dialog(nullptr, nullptr);
  UrlRecorder recorder;
  // Sends every openUrl of a file URL to `recorder`'s Open slot. The handler is unset right after
  // the click, before the recorder goes out of scope.
  QDesktopServices::setUrlHandler("file", &recorder, "Open");
  Child<QPushButton>(dialog, "btnOpenLog")->click();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(recorder.urls.size(), 1);
  EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(LogFolder()));

  {
    ModalCloser<LicenseInfo> closer;
    // Emits the label's signal directly, without a mouse click; the expectation does not depend on
    // the link text.
    emit Child<QLabel>(dialog, "ctlLicense")->linkActivated("anything");
    EXPECT_TRUE(closer.seen) << closer.className.toStdString();
  }
  {
    // A closer for QDialog matches any dialog, so the class name is what shows that the proxy
    // dialog opened.
    ModalCloser<QDialog> closer;
    Child<QPushButton>(dialog, "btnProxy")->click();
    EXPECT_EQ(closer.className, "ProxyDialog");
  }
}

}  // namespace

#include "settings_test.moc"
