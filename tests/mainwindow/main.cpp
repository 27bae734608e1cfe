// One QApplication (offscreen) for the main-window and set-up dialog tests, named as the
// program is, with the settings, the history database and the XDG folders
// in a temporary folder.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/account/settings_sandbox.h"
#include "tests/engine/engine_harness.h"
#include "tests/kit/temp_dir.h"

int main(int argc, char **argv) {
  // Sign-ins run through the browser layer without a window.
  setenv("QF_BROWSER", "headless", 1);
  TempDir root;
  PrepareTestEnvironment(root.path());
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  QCoreApplication::setApplicationVersion("1.1.146");
  SettingsSandbox settings;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
