// One QApplication for the vessora sync runs, with the history database and
// the settings in a temporary folder.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/engine/engine_harness.h"
#include "tests/kit/temp_dir.h"

int main(int argc, char **argv) {
  TempDir root;
  PrepareTestEnvironment(root.path());
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("QuillfernVessoraTest");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
