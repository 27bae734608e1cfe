#pragma once
// A main window against a fresh fake account server, with the real plug-in
// loader on the build's plug-in folder, the history database and settings in
// temporary folders, and helpers to sign in, add profiles and wait for the
// window's event loop work (no sleeps: the GUI loop runs until a condition).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/kit/fakeaccount/fake_account_server.h"
#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakeaccount/fake_push_channel.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "ui/mainwindow/quillfern.h"

class QApplication;
class QLabel;
class SettingsSandbox;

// The program a window test runs in, made in its main: one application
// object named as the program is, with the settings, the history database
// and the XDG folders in a temporary folder, and sign-ins through the
// browser layer without a window. `beforeApplication` runs once the folders
// are set, before the application object is made.
class WindowTestProgram {
 public:
  WindowTestProgram(int &argc, char **argv, const std::function<void()> &beforeApplication = {});
  ~WindowTestProgram();

 private:
  TempDir root_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<SettingsSandbox> settings_;
};

// The build's plug-in folder (pebblefold and the other real plug-ins).
QString BinFolder();
// Runs the GUI event loop until `done` holds or `seconds` pass; done's value.
bool ProcessUntil(const std::function<bool()> &done, int seconds = 60);
// Runs the application's event loop until something quits it; false when
// nothing did within the time.
bool RunUntilQuit(int seconds = 60);
// A profile document between two local folders.
std::string LocalProfile(const std::string &name, const std::string &source,
                         const std::string &target, const std::string &time = "{\"type\":\"manual\"}",
                         const std::string &extra = "");

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Makes the window (plug-ins of `pluginFolder`, default the build's) with
  // the authorisation library's account sign-in (headless browser, the fake
  // account site's sign-in page) and the push layer (the fake push channel);
  // the session's waits are short (a sign-in the account server did not
  // answer is asked again after signInRetryMs, doubling up to 400 ms).
  Quillfern &MakeWindow(const QString &pluginFolder = BinFolder());
  // Signs in with the server's token as a finished sign-in does and lets the
  // window load the profiles.
  void SignIn();
  // A profile on the server: its guid.
  std::string AddProfile(const std::string &settings, std::string guid = "");
  // The row of a profile, null when none.
  QTreeWidgetItem *Row(const std::string &guid);
  QLabel *NameLabel(const std::string &guid);
  // Selects exactly these rows.
  void Select(const std::vector<std::string> &guids);

  // The first wait before a sign-in the account server did not answer is
  // tried again; set before MakeWindow.
  int signInRetryMs = 50;
  MemoryLogger log;
  FakeAccountServer server;
  FakeAccountSite site{server};
  FakePushChannel push{server};
  TempDir dir;
  std::unique_ptr<Quillfern> window;
};
