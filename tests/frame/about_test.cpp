// The account job's refresh rule, on an injected clock.
#include <gtest/gtest.h>

#include <atomic>

#include "plugins/frame/about.h"

namespace {

class CountingAbout final : public About {
 public:
  explicit CountingAbout(Clock clock) : About(std::move(clock)) {}
  void Process(int) override {
    ++runs;
    SetUsage(1000 + runs, runs);
    SetAccount("Ada Lovelace", "ada@example.com");
    MarkRefreshed();
  }
  std::atomic<int> runs{0};
};

TEST(AccountJob, QuotaIsRefreshedAtMostEvery30Seconds) {
  int64_t now = 5LL * 1000 * 1000 * 1000;
  CountingAbout about([&now] { return now; });
  uint64_t total = 0, used = 0;

  // Never refreshed: the first figures are the defaults until a refresh.
  EXPECT_EQ(about.GetDisplayName(), "");
  ASSERT_EQ(about.GetQuota(&total, &used), 0);
  EXPECT_EQ(about.runs.load(), 1) << "no refresh yet: refreshed first";
  EXPECT_EQ(total, 1001u);
  EXPECT_EQ(used, 1u);

  now += 29999LL * 1000 * 1000;
  about.GetQuota(&total, nullptr);
  EXPECT_EQ(about.runs.load(), 1);
  now += 1000LL * 1000;  // exactly 30000 ms
  about.GetQuota(nullptr, &used);
  EXPECT_EQ(about.runs.load(), 1);
  now += 1;  // more than 30000 ms
  about.GetQuota(&total, &used);
  EXPECT_EQ(about.runs.load(), 2);
  EXPECT_EQ(total, 1002u);

  // Both pointers null: always now.
  about.GetQuota(nullptr, nullptr);
  about.GetQuota(nullptr, nullptr);
  EXPECT_EQ(about.runs.load(), 4);
  EXPECT_EQ(about.GetDisplayName(), "Ada Lovelace");
  EXPECT_EQ(about.GetEmail(), "ada@example.com");
  EXPECT_EQ(about.GetRootId(), "");
}

TEST(AccountJob, DefaultsBeforeAnyRefresh) {
  class Idle final : public About {
   public:
    void Process(int) override {}  // its requests failed: nothing changes
  } idle;
  uint64_t total = 0, used = 7;
  idle.GetQuota(&total, &used);
  EXPECT_EQ(total, 10995116277760ULL);
  EXPECT_EQ(used, 0u);
}

}  // namespace
