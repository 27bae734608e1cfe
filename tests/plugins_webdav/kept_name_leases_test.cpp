// The temporaries a folder would not let go, lent to one upload at a time:
// the one carrying the upload's name first, none twice at once; an upload
// finding them all lent waits for one to come back, or for its stop, and
// goes without one once none is left.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/webdav/kept_name_leases.h"

namespace {

const std::string kA = "/d/.qf-0123abcd-0123456789abcdef.part";
const std::string kB = "/d/.qf-89abcdef-fedcba9876543210.part";

bool Never() { return false; }

TEST(KeptNameLeases, LendsTheOneOfTheFileFirstAndNoneTwiceAtOnce) {
  KeptNameLeases leases;
  const std::vector<std::string> kept{kA, kB};
  const auto refused = [&] { return kept; };
  const uint32_t ofB = 0x89abcdef;
  EXPECT_EQ(leases.Lend(refused, ofB, Never), kB);
  EXPECT_EQ(leases.Lend(refused, ofB, Never), kA) << "the other, while the first is lent";
  leases.Return(kB);
  EXPECT_EQ(leases.Lend(refused, 0, Never), kB);
  EXPECT_EQ(leases.Lend([] { return std::vector<std::string>(); }, ofB, Never), "")
      << "none kept: a new name";
}

TEST(KeptNameLeases, AnUploadFindingAllLentWaitsForOneOrItsStop) {
  KeptNameLeases leases;
  std::vector<std::string> kept{kA};
  std::mutex mutex;
  const auto refused = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return kept;
  };
  ASSERT_EQ(leases.Lend(refused, 0, Never), kA);

  std::string waited = "unset";
  std::thread waiter([&] { waited = leases.Lend(refused, 0, Never); });
  leases.Return(kA);
  waiter.join();
  EXPECT_EQ(waited, kA) << "the one given back";

  // All lent, and the waiting upload is stopped.
  std::atomic<bool> stop{false};
  std::string stopped = "unset";
  std::thread cancelled([&] { stopped = leases.Lend(refused, 0, [&] { return stop.load(); }); });
  stop = true;
  cancelled.join();
  EXPECT_EQ(stopped, "");

  // The lent one is moved over a file's name and goes from the kept ones:
  // a waiting upload goes on without one.
  std::string after = "unset";
  std::thread last([&] { after = leases.Lend(refused, 0, Never); });
  {
    std::lock_guard<std::mutex> lock(mutex);
    kept.clear();
  }
  leases.Return(kA);
  last.join();
  EXPECT_EQ(after, "");
}

}  // namespace
