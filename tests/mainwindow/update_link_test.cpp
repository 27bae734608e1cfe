// The main window's "A new version of Quillfern is available!" link, clicked
// as root under a virtual X display, in a test program of its own: a web
// view that cannot run ends the whole process, and the test with it. The
// update dialog opens and the program lives on: before the program's
// start-up step for root the dialog says why it shows no release notes;
// after it the notes load in the dialog's web view.
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/browser/webengine_sandbox.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/modal_script.h"
#include "tests/kit/webengine_desktop.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/update/update_dialog.h"

namespace {

WebEngineDesktop *g_desktop = nullptr;
bool g_testsDone = false;

// What an update dialog showed.
struct ShownUpdate {
  bool view = false;         // the release notes' web view was made
  bool notesLoaded = false;  // and the notes loaded in it
  QString notesError;        // the line in place of the notes, when shown
};

class UpdateLink : public WindowTest {
 protected:
  void SetUp() override {
    if (!g_desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << g_desktop->display.Error();
    ASSERT_TRUE(g_desktop->bus.Running()) << "no D-Bus session bus: " << g_desktop->bus.Error();
    // The offer only shows its link: nothing is downloaded by itself.
    QSettings().setValue("settings/autoupdate", false);
    notes.Route("GET", "/notes/", FakeReply::Text(200, "<html><body>Notes of 2.0.0</body></html>", "text/html"));
    server.SetLatestAnswer(R"({"version":"2.0.0","release_note_url":")" + notes.Url("/notes/") +
                           R"(","download_url":"https://dl.example/2","build":200,"is_beta":false,)"
                           R"("force_update":false})");
  }
  // Clicks the window's update link and lets the dialog it opens be looked at.
  ShownUpdate ClickTheOffer() {
    ShownUpdate shown;
    bool done = false;
    QPointer<QWebEngineView> watched;
    bool loaded = false, loadOk = false;
    QElapsedTimer waiting;
    ModalScript windows;
    windows.OnDialog([&](QDialog *dialog) {
      auto *update = qobject_cast<Update *>(dialog);
      if (!update) {
        dialog->reject();
        return;
      }
      if (update->View() && !watched) {
        watched = update->View();
        QObject::connect(watched, &QWebEngineView::loadFinished, [&](bool ok) {
          loaded = true;
          loadOk = ok;
        });
        waiting.start();
      }
      // The notes' load ends, or nothing more comes (a no-progress limit).
      if (update->View() && !loaded && waiting.elapsed() < 60000) return;
      shown.view = update->View() != nullptr;
      shown.notesLoaded = loaded && loadOk && !update->View()->isHidden();
      if (!update->NotesError()->isHidden()) shown.notesError = update->NotesError()->text();
      done = true;
      update->reject();
    });
    EXPECT_TRUE(ClickLabelLink(window->Form().ctlUpdateInfo)) << "the offer's link";
    EXPECT_TRUE(ProcessUntil([&] { return done && !QApplication::activeModalWidget(); }));
    return shown;
  }
  FakeHttpServer notes;
};

TEST_F(UpdateLink, TheOfferOpensTheUpdateDialogAsRootAndTheProgramLivesOn) {
  MakeWindow();
  window->show();
  // The check at start offers 2.0.0: the link shows.
  ASSERT_TRUE(ProcessUntil([&] { return window->Form().ctlUpdateInfo->isVisible(); }));

  if (getuid() == 0 || geteuid() == 0) {
    // Root, before the program's start-up step (as a program that skipped
    // it): no web view is made, the dialog says why, and the process lives.
    ASSERT_FALSE(WebEngineStartProblem().isEmpty());
    const ShownUpdate before = ClickTheOffer();
    EXPECT_FALSE(before.view);
    EXPECT_TRUE(before.notesError.contains("root")) << before.notesError.toStdString();
  }

  // The program's start-up step: as root, the sandbox is off.
  AllowWebEngineAsRoot();
  EXPECT_TRUE(WebEngineStartProblem().isEmpty());
  const ShownUpdate after = ClickTheOffer();
  EXPECT_TRUE(after.view);
  EXPECT_TRUE(after.notesLoaded) << after.notesError.toStdString();
  EXPECT_TRUE(after.notesError.isEmpty()) << after.notesError.toStdString();
  // Still here: the window and its tray.
  EXPECT_TRUE(window->isVisible());
  ASSERT_NE(window->Tray(), nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  std::unique_ptr<WebEngineDesktop> desktop;
  WindowTestProgram program(argc, argv, [&desktop] {
    desktop = std::make_unique<WebEngineDesktop>();
    // Started as the program is: Chromium's sandbox as the process finds
    // it (the program arranges what running as root needs by itself).
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  });
  g_desktop = desktop.get();
  // A process ended from inside a test (Chromium refusing to run) is a
  // failure, whatever status it ended with.
  std::atexit([] {
    if (g_testsDone) return;
    std::fputs("the process was ended during a test\n", stderr);
    std::_Exit(1);
  });
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  g_testsDone = true;
  return result;
}
