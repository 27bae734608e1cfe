#include <gtest/gtest.h>

#include "account/version_compare.h"

namespace {

struct VersionCase {
  const char *offered;
  const char *running;
  int expected;
};

class VersionCompareTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCompareTest, OrdersByThreeParts) {
  const VersionCase &c = GetParam();
  EXPECT_EQ(CompareVersionTexts(c.offered, c.running), c.expected)
      << c.offered << " against " << c.running;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionCompareTest,
    ::testing::Values(VersionCase{"1.1.150", "1.1.146", 1}, VersionCase{"1.2.0", "1.1.146", 1},
                      VersionCase{"1.1.146", "1.1.146", 0}, VersionCase{"1.0.999", "1.1.146", -1},
                      VersionCase{"2.0.0", "1.9.999", 1},
                      // Numbers, not texts: 10 is newer than 9.
                      VersionCase{"1.10.0", "1.9.0", 1},
                      // A fourth part is not looked at.
                      VersionCase{"1.1.146.9", "1.1.146.1", 0},
                      // Missing parts count as 0.
                      VersionCase{"1.2", "1.2.0", 0}, VersionCase{"1.2", "1.1.9", 1},
                      VersionCase{"", "0.0.0", 0}, VersionCase{"", "1.0.0", -1},
                      // A part counts by its leading digits, like atoi.
                      VersionCase{"1.2.3beta", "1.2.3", 0}, VersionCase{"1.x.0", "1.0.5", -1},
                      // Huge parts do not overflow.
                      VersionCase{"1.99999999999999999999999.0", "1.2.0", 1}));

}  // namespace
