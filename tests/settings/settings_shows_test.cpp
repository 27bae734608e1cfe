// What the settings dialog shows: whether the session starts the program
// now (the autostart entry as it is on disk, whatever was last chosen), and
// the log folder and the about box's link in a box the user can copy from
// when nothing on the system opens them.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "core/app/app_paths.h"
#include "core/app/product.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/pagerecorder/page_recorder.h"
#include "ui/settings/autostart_entry.h"
#include "ui/settings/license_info.h"
#include "ui/settings/settings.h"

namespace {

// Builds a new dialog for each check, so the box shows what the dialog reads when it is
// constructed; a missing box counts as unchecked.
bool StartupChecked() {
  Settings dialog(nullptr, nullptr);
  auto *box = dialog.findChild<QCheckBox *>("ctlStartup");
  return box && box->isChecked();
}

// The autostart folder is made first, and QSaveFile only puts the file in place on commit, so the
// dialog never reads a half-written entry. A failed ASSERT here returns from this helper only, and
// the calling test goes on.
void WriteEntry(const QString &text) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(AutostartFile()).absolutePath()));
  QSaveFile file(AutostartFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.toUtf8());
  ASSERT_TRUE(file.commit());
}

// Looks at every message box that opens: keeps the location it shows to copy
// (its field) and whether that can be selected, then presses the button
// named `press`.
class BoxWatcher : public QObject {
 public:
  // A zero-interval timer fires on every pass of the event loop, including the nested loop a modal
  // box runs, so it sees each box while that box blocks the click that opened it.
  explicit BoxWatcher(QString press) : press_(std::move(press)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      // `seen_` keeps one box from being recorded twice while its queued click is still pending;
      // as a QPointer it turns null if that box is deleted.
      if (!box || !box->isVisible() || box == seen_) return;
      seen_ = box;
      const QTextEdit *field = ShownAddressField(box);
      locations << (field ? field->toPlainText() : QString());
      selectable = field && (field->textInteractionFlags() & Qt::TextSelectableByMouse);
      for (QAbstractButton *button : box->buttons())
        if (button->text() == press_) {
          // Queued, so the click runs after this timer slot returns rather than inside it.
          QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
          return;
        }
      // A box without the named button is rejected, so no unexpected box can leave the test
      // waiting.
      QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    });
    timer_.start(0);
  }
  // One entry per box seen, in order; an empty string stands for a box that has no field.
  QStringList locations;
  // Reflects only the most recent box seen.
  bool selectable = false;

 private:
  QString press_;
  QTimer timer_;
  QPointer<QMessageBox> seen_;
};

class SettingsShows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with no stored choices, no autostart file and an empty clipboard, so a
    // clipboard check cannot pass on text left by an earlier test.
    QSettings().remove("settings");
    RemoveAutostartEntry();
    QApplication::clipboard()->clear();
  }
  void TearDown() override { RemoveAutostartEntry(); }
};

TEST_F(SettingsShows, TheStartupBoxShowsWhetherTheAutostartEntryIsInEffect) {
  const QString program = QCoreApplication::applicationFilePath();
  const QString ours = "[Desktop Entry]\nType=Application\nName=Quillfern\nExec=" +
                       AutostartExecLine(program) + "\n";
  const struct {
    const char *name;
    bool storedStartup;
    QString entry;  // "" for none
    bool checked;
  } cases[] = {
      {"chosen but never written", true, "", false},
      {"written for this program", false, ours, true},
      {"written for another program", true,
       "[Desktop Entry]\nExec=" + AutostartExecLine("/opt/old/quillfern") + "\n", false},
      {"switched off by the desktop", true, ours + "Hidden=true\n", false},
      {"switched off by GNOME", true, ours + "X-GNOME-Autostart-enabled=false\n", false},
      {"the Exec line in another group", true,
       "[Desktop Entry]\nName=Quillfern\n[Desktop Action Tray]\nExec=" + AutostartExecLine(program) + "\n",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAutostartEntry();
    // In several cases the stored choice and the expected box state differ, so the box is shown to
    // follow the file on disk and not the stored setting.
    QSettings().setValue("settings/startup", c.storedStartup);
    // An empty `entry` means no file is written, which covers a choice that was stored but never
    // written.
    if (!c.entry.isEmpty()) WriteEntry(c.entry);
    EXPECT_EQ(StartupChecked(), c.checked);
  }

  // What OK leaves behind is what the next opening shows.
  RemoveAutostartEntry();
  // The order true, false, true makes OK write the file, remove it, and write it again.
  for (const bool on : {true, false, true}) {
    {
      Settings dialog(nullptr, nullptr);
      dialog.findChild<QCheckBox *>("ctlStartup")->setChecked(on);
      dialog.findChild<QPushButton *>("btnOK")->click();
    }
    EXPECT_EQ(QFile::exists(AutostartFile()), on);
    EXPECT_EQ(StartupChecked(), on);
  }
}

TEST_F(SettingsShows, TheLogFolderIsShownToCopyWhenNothingOpensIt) {
  Settings dialog(nullptr, nullptr);
  // No file manager: the offscreen platform opens nothing.
  BoxWatcher watcher("Copy");
  // The click returns only after the box has closed, because the watcher presses Copy from inside
  // the box's own loop; by then `locations` is filled.
  dialog.findChild<QPushButton *>("btnOpenLog")->click();
  ASSERT_EQ(watcher.locations.size(), 1);
  const QString folder = QDir::toNativeSeparators(LogFolder());
  EXPECT_EQ(watcher.locations[0], folder);
  EXPECT_TRUE(watcher.selectable);
  // The clipboard was cleared in SetUp, so this text can only come from Copy.
  EXPECT_EQ(QApplication::clipboard()->text(), folder);
}

// Clicks the version link of the about box.
void ClickVersionLink(LicenseInfo &about) {
  auto *text = about.findChild<QTextBrowser *>("ctlLicense");
  ASSERT_NE(text, nullptr);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  // Finds the version text inside the rendered licence so its on-screen position can be clicked.
  const QTextCursor found = text->document()->find("1.1.146");
  ASSERT_FALSE(found.isNull());
  QTextCursor inside(text->document());
  // One character past the start of the match, so the cursor rectangle falls inside the link and
  // not on its edge.
  inside.setPosition(found.selectionStart() + 1);
  const QPoint point = text->cursorRect(inside).center();
  // The click goes to the viewport, which is where QTextBrowser receives mouse events.
  QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

TEST_F(SettingsShows, TheAboutLinkOpensInTheBrowserOrIsShownToCopy) {
  LicenseInfo about(nullptr, nullptr);
  const QString link = QString::fromLatin1(QF_PRODUCT_PAGE);
  {
    // While the recorder is in scope, the link goes to it and no box opens; once it is gone,
    // nothing opens the link and the box shows it for copying.
    PageRecorder browser;
    BoxWatcher watcher("Copy");
    ClickVersionLink(about);
    QCoreApplication::processEvents();
    // Compared in fully encoded form, the form in which the recorder and the box receive the URL.
    EXPECT_EQ(browser.opened, QStringList({QUrl(link).toString(QUrl::FullyEncoded)}));
    EXPECT_TRUE(watcher.locations.isEmpty());
  }
  BoxWatcher watcher("Copy");
  ClickVersionLink(about);
  ASSERT_EQ(watcher.locations.size(), 1);
  EXPECT_EQ(watcher.locations[0], QUrl(link).toString(QUrl::FullyEncoded));
  EXPECT_TRUE(watcher.selectable);
  EXPECT_EQ(QApplication::clipboard()->text(), QUrl(link).toString(QUrl::FullyEncoded));
}

}  // namespace
