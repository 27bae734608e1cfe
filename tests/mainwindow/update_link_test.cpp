// The main window's "A new version of Quillfern is available!" link, clicked
// as root under a virtual X display, in a test program of its own: a web
// view that cannot run ends the whole process, and the test with it. The
// update dialog opens and the program lives on: before the program's
// start-up step for root the dialog says why it shows no release notes;
// after it the notes load in the dialog's web view. With Qt WebEngine's
// helper program missing (which Qt WebEngine looks for only once per
// process), the same click runs in a child process: this program started
// again to run that one test.
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/program_logger.h"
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

// Set in the environment of the child run: this program then runs only the
// child's side of a test.
const char kChildRun[] = "QF_UPDATE_LINK_CHILD";
const char kChildSuite[] = "UpdateLinkChild";

// What an update dialog showed.
struct ShownUpdate {
  bool view = false;         // the release notes' web view was made
  bool notesLoaded = false;  // and the notes loaded in it
  QString notesError;        // the line in place of the notes, when shown
};

class UpdateLink : public WindowTest {
 protected:
  void SetUp() override {
    // A child run uses its parent's display and bus.
    if (!getenv(kChildRun)) {
      if (!g_desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << g_desktop->display.Error();
      ASSERT_TRUE(g_desktop->bus.Running()) << "no D-Bus session bus: " << g_desktop->bus.Error();
    }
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

TEST(UpdateLinkWithoutWebHelper, TheOfferOpensTheDialogWithoutNotesAndTheProgramLivesOn) {
  if (!g_desktop->display.Running()) GTEST_SKIP() << "no virtual X display: " << g_desktop->display.Error();
  ASSERT_TRUE(g_desktop->bus.Running()) << "no D-Bus session bus: " << g_desktop->bus.Error();
  TempDir dir;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildRun, "1");
  environment.insert("QTWEBENGINEPROCESS_PATH", QString::fromStdString(dir / "no-helper"));
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), QStringList());
  ASSERT_TRUE(child.waitForStarted()) << child.errorString().toStdString();
  ASSERT_TRUE(child.waitForFinished(240000)) << "the child run did not end";
  const std::string output = child.readAll().toStdString();
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child was ended by a signal\n" << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The child's side: the program's start-up step ran (as root, no sandbox),
// and QTWEBENGINEPROCESS_PATH names no file.
using UpdateLinkChild = UpdateLink;

TEST_F(UpdateLinkChild, WithoutTheWebHelperTheDialogSaysWhyItShowsNoNotes) {
  AllowWebEngineAsRoot();
  SetProgramLogger(&log);
  MakeWindow();
  window->show();
  ASSERT_TRUE(ProcessUntil([&] { return window->Form().ctlUpdateInfo->isVisible(); }));
  const ShownUpdate shown = ClickTheOffer();
  SetProgramLogger(nullptr);
  const QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
  EXPECT_FALSE(shown.view);
  EXPECT_TRUE(shown.notesError.contains("helper program is missing")) << shown.notesError.toStdString();
  EXPECT_TRUE(shown.notesError.contains(helper)) << shown.notesError.toStdString();
  // The log says why too.
  bool logged = false;
  for (const MemoryLogger::Line &line : log.Lines())
    logged |= line.text.find("Release notes not shown") != std::string::npos &&
              line.text.find("helper program is missing") != std::string::npos &&
              line.text.find(helper.toStdString()) != std::string::npos;
  EXPECT_TRUE(logged) << log.Text();
  // Still here: the window and its tray.
  EXPECT_TRUE(window->isVisible());
  ASSERT_NE(window->Tray(), nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  const bool childRun = getenv(kChildRun) != nullptr;
  std::unique_ptr<WebEngineDesktop> desktop;
  WindowTestProgram program(argc, argv, [&desktop, childRun] {
    // A child run finds its parent's desktop in its environment.
    if (!childRun) desktop = std::make_unique<WebEngineDesktop>();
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
  // The child's side of a test runs only in the child run, and only it there.
  std::string &filter = ::testing::GTEST_FLAG(filter);
  if (childRun)
    filter = std::string(kChildSuite) + ".*";
  else
    filter += (filter.find('-') == std::string::npos ? "-" : ":") + std::string(kChildSuite) + ".*";
  const int result = RUN_ALL_TESTS();
  g_testsDone = true;
  return result;
}
