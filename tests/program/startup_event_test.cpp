// The start-up event in-process: the application object makes the main
// window, registers it as the parent of its boxes, and the splash goes;
// nothing it shows waits for the account server; the links of its error
// box open as every link the program offers.
#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <vector>

#include "app/quillfern_application.h"
#include "core/events/posted_events.h"
#include "tests/app/app_test_env.h"
#include "tests/kit/fakeaccount/fake_account_server.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/modal_script.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/settings/license_info.h"

namespace {

QuillfernApplication *App() { return qobject_cast<QuillfernApplication *>(QCoreApplication::instance()); }

TEST(StartupEvent, CreatesTheWindowAndEndsTheSplash) {
  ASSERT_TRUE(App()->GetSplash().isVisible()) << "a start without arguments shows the splash";
  FakeAccountServer server;
  _QFINIT init;
  init.apiserver = server.BaseUrl();
  init.tray = true;
  PostKvEvent<QfInitEvent>(App(), init);
  ASSERT_TRUE(ProcessUntil([] { return App()->GetWindow() != nullptr; }));
  EXPECT_EQ(App()->GetMainWindow(), App()->GetWindow());
  EXPECT_FALSE(App()->GetSplash().isVisible());
  EXPECT_FALSE(App()->GetWindow()->isVisible()) << "started for the tray";
  App()->ReleaseMainWindow();
  EXPECT_EQ(App()->GetMainWindow(), nullptr);
  EXPECT_TRUE(QSettings().contains("quillfernClass/geometry")) << "the window saved its geometry";
}

TEST(StartupEvent, TheWindowAndTheAboutBoxDoNotWaitForTheRunningVersionsRecord) {
  using Call = FakeAccountServer::Call;
  FakeAccountServer server;
  server.SetVersionAnswer(R"({"version":"1.1.146","release_note_url":"https://notes.example/146",)"
                          R"("download_url":"","is_beta":true,"force_update":false})");
  // The server takes the request and answers nothing until released.
  server.Fail(Call::Version, FakeAccountServer::Failure::Held(120000));
  struct Release {
    FakeAccountServer &server;
    ~Release() { server.ReleaseHeld(); }
  } release{server};
  _QFINIT init;
  init.apiserver = server.BaseUrl();
  init.tray = true;
  PostKvEvent<QfInitEvent>(App(), init);
  ASSERT_TRUE(ProcessUntil([] { return App()->GetWindow() != nullptr; }));
  auto *window = dynamic_cast<Quillfern *>(App()->GetWindow());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return server.HeldCalls() == 1; })) << "the record is asked for";
  // Up while the request waits: the tray, and the title with the local version.
  EXPECT_TRUE(server.Holding());
  ASSERT_NE(window->Tray(), nullptr);
  EXPECT_TRUE(window->Tray()->isVisible());
  EXPECT_EQ(window->windowTitle(), "Quillfern 1.1.146");

  // Settings, then "About Quillfern": the box opens at once with the local
  // version, and links the release notes once the record comes.
  QString shownFirst, shownLater;
  bool heldWhenShown = false, aboutAsked = false;
  QElapsedTimer waiting;
  ModalScript windows;
  windows.OnDialog([&](QDialog *dialog) {
    if (auto *about = qobject_cast<LicenseInfo *>(dialog)) {
      const QString html = about->findChild<QTextBrowser *>("ctlLicense")->toHtml();
      if (shownFirst.isEmpty()) {
        shownFirst = html;
        heldWhenShown = server.Holding();
        server.ReleaseHeld();
        waiting.start();
        return;
      }
      // The answer is there, or nothing more comes (a no-progress limit).
      if (!html.contains("https://notes.example/146") && waiting.elapsed() < 60000) return;
      shownLater = html;
      about->accept();
      return;
    }
    // The settings dialog: its about link once (the about box runs inside
    // the click), then Cancel.
    if (aboutAsked) {
      dialog->reject();
      return;
    }
    aboutAsked = true;
    ClickLabelLink(dialog->findChild<QLabel *>("ctlLicense"));
  });
  window->Form().btnSettings->click();
  EXPECT_TRUE(heldWhenShown) << "the about box waited for the server";
  EXPECT_TRUE(shownFirst.contains("Quillfern Version 1.1.146")) << shownFirst.toStdString();
  EXPECT_FALSE(shownFirst.contains("https://notes.example/146"));
  EXPECT_TRUE(shownLater.contains("https://notes.example/146")) << shownLater.toStdString();
  // The title follows the record: this build is a beta.
  EXPECT_TRUE(ProcessUntil([&] { return window->windowTitle() == "Quillfern 1.1.146 beta"; }))
      << window->windowTitle().toStdString();
  App()->ReleaseMainWindow();
}

TEST(StartupEvent, TheTrackingLinkOfAnErrorBoxIsShownToCopyWhenNoBrowserOpensIt) {
  const QString address = "https://www.tarvok.com/report/?app=Quillfern&session=s-1";
  std::vector<ShownAddress> shown;
  bool clicked = false;
  ModalScript boxes({QMessageBox::Ok});
  boxes.OnBox([&](QMessageBox *box) {
    if (CopyShownAddress(box, &shown)) return true;
    clicked = ClickLabelLink(box->findChild<QLabel *>("qt_msgbox_label"), address);
    return false;
  });
  QApplication::clipboard()->clear();
  // No browser: the offscreen platform opens nothing.
  QMetaObject::invokeMethod(App(), "ShowError", Qt::QueuedConnection,
                            Q_ARG(QString, "Error code : 500<br/><br/>Tracking ID : <a href=\"" +
                                               QString(address).replace("&", "&amp;") + "\">s-1</a>"));
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() >= 1 && !QApplication::activeModalWidget(); }));
  EXPECT_TRUE(clicked);
  ASSERT_EQ(shown.size(), 1u) << "the address is shown when no browser opens it";
  EXPECT_EQ(shown[0].address, address);
  EXPECT_TRUE(shown[0].selectable);
  EXPECT_EQ(QApplication::clipboard()->text(), address);
}

}  // namespace

XdgSandbox *g_sandbox = nullptr;
MemoryLogger *g_log = nullptr;

int main(int argc, char **argv) {
  XdgSandbox sandbox;
  g_sandbox = &sandbox;
  int one = 1;  // the splash shows for a start without arguments
  QuillfernApplication app(one, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  QCoreApplication::setApplicationVersion("1.1.146");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
