// The update dialog: the offer's texts, the release notes' address, "Later"
// and "Update" (the stored choice and the updater's argument list), and the
// notes' links that open in the user's browser, not in the view.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <vector>

#include "common/qt_formatting.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/modal_script.h"
#include "tests/kit/pagerecorder/page_recorder.h"
#include "tests/kit/read_file.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/webengine_desktop.h"
#include "tests/kit/xdg_sandbox.h"
#include "ui/launch/external_launch.h"
#include "ui/update/update_dialog.h"

namespace {

WebEngineDesktop *desktop = nullptr;

VersionInfo Offer(const std::string &notes) {
  VersionInfo offer;
  offer.version = "1.2.0";
  offer.release_note_url = QString::fromStdString(notes);
  offer.download_url = "https://dl.example/quillfern-1.2.0.tar?x=1&y=a%20b";
  return offer;
}

class UpdateDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << desktop->display.Error();
    // Without its own bus Qt would fork the test to start one.
    ASSERT_TRUE(desktop->bus.Running()) << "no D-Bus session bus";
    QSettings().remove("settings");
    notes.Route("GET", "/notes/", FakeReply::Text(200,
        "<html><body><a id='out' href='kvhttps://host.example/notes?x=1'>more</a></body></html>",
        "text/html"));
  }
  void TearDown() override {
    QSettings().remove("settings");
    // The view and its profile go before the next test's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // An updater that writes its arguments, one a line, into a file.
  QString FakeUpdater() {
    const std::string path = dir / "updater";
    QFile script(QString::fromStdString(path));
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                  (dir / "args.tmp") + "'\nmv '" + (dir / "args.tmp") + "' '" +
                  (dir / "args") + "'\n").c_str());
    script.close();
    chmod(path.c_str(), 0700);
    return QString::fromStdString(path);
  }
  TempDir dir;
  FakeHttpServer notes;
};

TEST_F(UpdateDialog, ShowsTheOfferAndLoadsTheNotesWithTheProgramsPairs) {
  Update dialog(Offer(notes.Url("/notes/?lang=en")), nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Quillfern Update");
  EXPECT_EQ(dialog.Form().ctlVersionQ->text(),
            "Quillfern 1.2.0 is now available. You have 1.1.146. Update now?");
  EXPECT_TRUE(dialog.Form().btnSkip->isHidden());
  EXPECT_TRUE(dialog.Form().ctlAutoUpdate->isChecked());
  // The existing query stays, the pairs follow it.
  const QString address = dialog.ReleaseNotesAddress().toString(QUrl::FullyEncoded);
  EXPECT_TRUE(address.startsWith(QString::fromStdString(notes.Url("/notes/?lang=en&app=Quillfern&os="))))
      << address.toStdString();
  EXPECT_TRUE(address.contains("&osver=")) << address.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notes.Requests().empty(); }, 30000));
  EXPECT_EQ(notes.Requests().front().QueryParams().at("lang"), "en");
  EXPECT_EQ(notes.Requests().front().QueryParams().at("app"), "Quillfern");
  // Without a query the pairs make one.
  EXPECT_EQ(Update::ReleaseNotesUrl("https://n.example/r").query().left(14), "&app=Quillfern");
}

TEST_F(UpdateDialog, LaterStoresNothingAndStartsNothing) {
  Update dialog(Offer(""), nullptr);
  dialog.SetUpdaterPath(FakeUpdater());
  dialog.Form().ctlAutoUpdate->setChecked(false);
  dialog.Form().btnCancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(QSettings().contains("settings/autoupdate"));
  QTest::qWait(200);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "args")));
}

TEST_F(UpdateDialog, UpdateStoresTheChoiceAndHandsTheAddressToTheUpdaterAsOneArgument) {
  Update dialog(Offer(""), nullptr);
  dialog.SetUpdaterPath(FakeUpdater());
  dialog.Form().ctlAutoUpdate->setChecked(false);
  dialog.Form().btnUpdate->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(QSettings().value("settings/autoupdate"), QVariant(false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(dir / "args")); }, 30000));
  EXPECT_EQ(ReadFileText(dir / "args"), "--update\nhttps://dl.example/quillfern-1.2.0.tar?x=1&y=a%20b\n");
}

TEST_F(UpdateDialog, WithoutAnUpdaterTheDownloadPageOpensAndOnlyHttpsLeaves) {
  PageRecorder pages;
  VersionInfo offer = Offer("");
  Update dialog(offer, nullptr);
  dialog.SetUpdaterPath(QString::fromStdString(dir / "no-updater"));
  dialog.Form().btnUpdate->click();
  EXPECT_EQ(pages.opened, QStringList({"https://dl.example/quillfern-1.2.0.tar?x=1&y=a%20b"}));
  // A download address that is not https reaches neither the updater nor the browser.
  EXPECT_FALSE(StartUpdater("http://dl.example/setup", nullptr, FakeUpdater()));
  EXPECT_FALSE(StartUpdater("https:///no-host", nullptr, FakeUpdater()));
  QTest::qWait(200);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "args")));
  EXPECT_EQ(pages.opened.size(), 1);
}

TEST_F(UpdateDialog, WithoutAnUpdaterOrABrowserTheDownloadAddressIsShownToCopy) {
  // No page recorder, and no browser on the test machine: nothing opens it.
  QApplication::clipboard()->clear();
  std::vector<ShownAddress> shown;
  ModalScript boxes;
  boxes.OnBox([&](QMessageBox *box) { return CopyShownAddress(box, &shown); });
  Update dialog(Offer(""), nullptr);
  dialog.SetUpdaterPath(QString::fromStdString(dir / "no-updater"));
  dialog.Form().btnUpdate->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(shown.size(), 1u) << "the download page is shown when nothing opens it";
  const QString address = "https://dl.example/quillfern-1.2.0.tar?x=1&y=a%20b";
  EXPECT_EQ(shown[0].address, address);
  EXPECT_TRUE(shown[0].selectable);
  EXPECT_EQ(QApplication::clipboard()->text(), address);
}

TEST_F(UpdateDialog, ADownloadAddressThatIsNotHttpsIsRefusedAndShownWithTheReasonToCopy) {
  // Neither the updater nor the browser gets it; the user sees why, and the
  // address to copy.
  for (const QString address : {QString("http://dl.example/quillfern-1.2.0.tar?x=1"),
                                QString("ftp://dl.example/quillfern-1.2.0.tar")}) {
    SCOPED_TRACE(address.toStdString());
    PageRecorder pages;
    QApplication::clipboard()->clear();
    std::vector<ShownAddress> shown;
    ModalScript boxes;
    boxes.OnBox([&](QMessageBox *box) { return CopyShownAddress(box, &shown); });
    MemoryLogger log;
    VersionInfo offer = Offer("");
    offer.download_url = address;
    Update dialog(offer, nullptr);
    dialog.SetLogger(&log);
    dialog.SetUpdaterPath(FakeUpdater());
    dialog.Form().btnUpdate->click();
    ASSERT_EQ(shown.size(), 1u) << "the refusal is shown";
    EXPECT_TRUE(shown[0].text.contains("not an https address")) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].address, address);
    EXPECT_TRUE(shown[0].selectable);
    EXPECT_EQ(QApplication::clipboard()->text(), address);
    EXPECT_TRUE(log.Contains("Update refused : not an https address"));
    // No update is under way; the choice is stored all the same.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(QSettings().value("settings/autoupdate"), QVariant(true));
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "args")));
    EXPECT_TRUE(pages.opened.isEmpty());
  }
}

TEST_F(UpdateDialog, NotesLinksOpenInTheSystemBrowserAndTheViewStays) {
  PageRecorder pages;
  Update dialog(Offer(notes.Url("/notes/")), nullptr);
  QWebEngineView *view = dialog.View();
  bool loaded = false;
  QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000));
  EXPECT_TRUE(dialog.NotesError()->isHidden());
  const QUrl page = view->url();
  for (int click = 1; click <= 2; ++click) {
    view->page()->runJavaScript("document.getElementById('out').click();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.opened.size() == click; }, 30000));
  }
  EXPECT_EQ(pages.opened, QStringList({"https://host.example/notes?x=1", "https://host.example/notes?x=1"}));
  QTest::qWait(100);
  EXPECT_EQ(view->url(), page);
  EXPECT_TRUE(dialog.NotesError()->isHidden());
  EXPECT_FALSE(view->isHidden());
}

TEST_F(UpdateDialog, AnErrorAnswerShowsAPlainLineInPlaceOfTheNotes) {
  // A 404 page, a server error, a server that closes at once, and no address
  // at all: never the body, the same one line each time.
  notes.Route("GET", "/missing/", FakeReply::Text(404, "no route", "text/plain"));
  notes.Route("GET", "/broken/", FakeReply::Text(500, "<html><body>boom</body></html>", "text/html"));
  const std::string cases[] = {notes.Url("/missing/"), notes.Url("/broken/"), "http://127.0.0.1:1/notes", ""};
  for (const std::string &address : cases) {
    SCOPED_TRACE(address);
    Update dialog(Offer(address), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.NotesError()->isHidden(); }, 60000));
    EXPECT_EQ(dialog.NotesError()->text(), "Release notes could not be loaded");
    EXPECT_TRUE(dialog.View()->isHidden());
  }
}

}  // namespace

int main(int argc, char **argv) {
  PrimeQtFormatting();
  WebEngineDesktop webEngineDesktop;
  desktop = &webEngineDesktop;
  ::testing::InitGoogleTest(&argc, argv);
  XdgSandbox sandbox;
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  QCoreApplication::setApplicationVersion("1.1.146");
  return RUN_ALL_TESTS();
}

