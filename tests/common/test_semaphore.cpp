/*
 * Checks a counting semaphore across threads: Wait blocks while the count is zero, each Post
 * releases exactly one Wait, and a starting count of three bounds how many threads hold it at
 * once. A wait counts as blocked when it is still waiting after a 50 ms sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/semaphore.h"

using namespace std::chrono_literals;

TEST(Semaphore, WaitBlocksUntilPosted) {
  Semaphore s(0);
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    s.Wait();
    passed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(passed);
  s.Post();
  waiter.join();
  EXPECT_TRUE(passed);
}

TEST(Semaphore, EachPostReleasesExactlyOneWait) {
  Semaphore s(0);
  s.Post();
  s.Post();
  s.Wait();
  s.Wait();
  std::atomic<bool> third{false};
  std::thread waiter([&] {
    s.Wait();
    third = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(third);
  s.Post();
  waiter.join();
}

TEST(Semaphore, ManyThreadsBalance) {
  Semaphore s(3);
  std::atomic<int> inside{0}, peak{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        s.Wait();
        int now = ++inside;
        int p = peak;
        // A failed compare_exchange_weak reloads p, so the loop ends once peak is at least now,
        // even when other threads raise it meanwhile.
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        --inside;
        s.Post();
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_LE(peak.load(), 3);
}
