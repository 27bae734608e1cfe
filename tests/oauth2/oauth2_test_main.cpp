// The authorisation tests run every sign-in through the headless browser.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/qt_formatting.h"

int main(int argc, char **argv) {
  setenv("QF_BROWSER", "headless", 1);
  PrimeQtFormatting();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
