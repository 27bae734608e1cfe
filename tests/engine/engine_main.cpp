// One QApplication for the engine, scheduler and runner tests, with the
// history database and the settings in a temporary folder.
#include <QApplication>
#include <gtest/gtest.h>

#include "common/qt_formatting.h"
#include "tests/engine/engine_harness.h"
#include "tests/kit/temp_dir.h"

int main(int argc, char **argv) {
  TempDir root;
  PrepareTestEnvironment(root.path());
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("QuillfernEngineTest");
  PrimeQtFormatting();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
