// One QApplication (offscreen) for the main-window and set-up dialog tests, named as the
// program is, with the settings, the history database and the XDG folders
// in a temporary folder.
#include <gtest/gtest.h>

#include "tests/mainwindow/window_fixture.h"

int main(int argc, char **argv) {
  WindowTestProgram program(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
