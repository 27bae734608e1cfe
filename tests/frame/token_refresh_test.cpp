// One refresh per refused token: requests refused with one token at once
// share its refresh, whose outcome (renewed or failed with its reason)
// stands for that token; a later token gets its own; a stopped request
// stops waiting while the refresh still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/frame/token_refresh.h"

namespace {

using Verdict = TokenRefresh::Verdict;

// A refresh that runs until the test lets it end.
class HeldRefresh {
 public:
  explicit HeldRefresh(bool renews, std::string why = "") : renews_(renews), why_(std::move(why)) {}
  bool operator()(std::string *why) {
    ++runs;
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    *why = why_;
    return renews_;
  }
  void WaitStarted() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::atomic<int> runs{0};

 private:
  const bool renews_;
  const std::string why_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

TEST(TokenRefresh, RequestsRefusedWithOneTokenShareItsOneRefreshAndItsOutcome) {
  const struct Case {
    const char *what;
    bool renews;
    Verdict verdict;
    std::string why;  // what every request is told
  } cases[] = {
      {"a fresh token came", true, Verdict::kRenewed, ""},
      {"the token service refused", false, Verdict::kFailed, "invalid_grant"},
      {"the token service said nothing", false, Verdict::kFailed, kNoFreshTokenText},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TokenRefresh refreshes;
    HeldRefresh refresh(c.renews, c.why == kNoFreshTokenText ? "" : c.why);
    constexpr int kRequests = 16;
    std::vector<Verdict> verdicts(kRequests, Verdict::kStopped);
    std::vector<std::string> whys(kRequests);
    std::vector<std::thread> requests;
    for (int i = 0; i < kRequests; ++i)
      requests.emplace_back([&, i] {
        verdicts[i] = refreshes.After("Bearer expired", std::ref(refresh), nullptr, &whys[i]);
      });
    refresh.WaitStarted();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the others meet it running
    refresh.Release();
    for (auto &t : requests) t.join();
    EXPECT_EQ(1, refresh.runs.load());
    EXPECT_EQ(1, refreshes.Refreshes());
    EXPECT_EQ(std::vector<Verdict>(kRequests, c.verdict), verdicts);
    EXPECT_EQ(std::vector<std::string>(kRequests, c.why), whys);

    // A request refused with that token later meets the same outcome, with
    // no refresh of its own.
    std::string why;
    EXPECT_EQ(c.verdict, refreshes.After("Bearer expired", [](std::string *) -> bool { throw 1; }, nullptr, &why));
    EXPECT_EQ(c.why, why);
    EXPECT_EQ(1, refreshes.Refreshes());
  }
}

TEST(TokenRefresh, ALaterTokenAndANewSignInGetARefreshOfTheirOwn) {
  TokenRefresh refreshes;
  int runs = 0;
  auto failing = [&](std::string *why) {
    ++runs;
    *why = "refused";
    return false;
  };
  std::string why;
  EXPECT_EQ(Verdict::kFailed, refreshes.After("Bearer a", failing, nullptr, &why));
  EXPECT_EQ(Verdict::kFailed, refreshes.After("Bearer a", failing, nullptr, &why));
  EXPECT_EQ(1, runs) << "a token whose refresh failed is not refreshed again";
  EXPECT_EQ(Verdict::kRenewed, refreshes.After("Bearer b", [&](std::string *) { return ++runs > 0; }, nullptr, &why));
  EXPECT_EQ(2, runs) << "the next expiry is a refusal of its own";
  refreshes.Forget();
  EXPECT_EQ(Verdict::kFailed, refreshes.After("Bearer a", failing, nullptr, &why));
  EXPECT_EQ(3, runs) << "after a new sign-in the old token may be refreshed again";
  // A refresh that throws is a failed one, with the general reason.
  EXPECT_EQ(Verdict::kFailed, refreshes.After("Bearer c", [](std::string *) -> bool { throw 7003; }, nullptr, &why));
  EXPECT_EQ(kNoFreshTokenText, why);
}

TEST(TokenRefresh, AStoppedRequestStopsWaitingWhileTheRefreshStillRuns) {
  TokenRefresh refreshes;
  HeldRefresh refresh(true);
  Verdict first = Verdict::kStopped;
  std::string firstWhy;
  std::atomic<bool> refreshEnded{false};
  std::thread refreshing([&] {
    first = refreshes.After("Bearer x", std::ref(refresh), nullptr, &firstWhy);
    refreshEnded = true;
  });
  refresh.WaitStarted();
  std::atomic<bool> stop{false};
  Verdict waiting = Verdict::kRenewed;
  std::string why;
  std::thread waiter([&] { waiting = refreshes.After("Bearer x", std::ref(refresh), [&] { return stop.load(); }, &why); });
  // And one refused with another token, waiting its turn behind the running refresh.
  Verdict queued = Verdict::kRenewed;
  std::string queuedWhy;
  std::thread other([&] {
    queued = refreshes.After("Bearer y", [](std::string *) { return true; }, [&] { return stop.load(); }, &queuedWhy);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  waiter.join();
  other.join();
  EXPECT_EQ(Verdict::kStopped, waiting);
  EXPECT_EQ(kStoppedForRefreshText, why);
  EXPECT_EQ(Verdict::kStopped, queued);
  EXPECT_FALSE(refreshEnded.load()) << "the refresh itself still runs";
  refresh.Release();
  refreshing.join();
  EXPECT_EQ(Verdict::kRenewed, first);
  EXPECT_EQ(1, refreshes.Refreshes()) << "the stopped request of the other token ran none";
}

}  // namespace
