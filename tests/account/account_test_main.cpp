// The account tests run inside a Qt application with the settings of every
// scope redirected into a temporary folder, so no test touches real settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include "common/qt_formatting.h"
#include "tests/account/settings_sandbox.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  QCoreApplication::setApplicationVersion("1.1.146");
  PrimeQtFormatting();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
