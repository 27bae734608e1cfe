#pragma once
// The account job of a cloud protocol object: display name, e-mail, quota
// figures and root id, refreshed by the plug-in's own Process (its requests
// differ per service). The protocol object creates it and calls it directly;
// nothing runs it on a queue. The figures are read and written under the
// job's mutex; no lock is held while Process sends its requests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Quota total before the first refresh fills it: 10 TiB.
constexpr uint64_t kDefaultQuotaTotal = 10995116277760ULL;
// A quota older than this is refreshed by GetQuota first.
constexpr int64_t kQuotaRefreshNs = 30000LL * 1000 * 1000;

class About {
 public:
  // Steady-clock nanoseconds; tests pass their own.
  using Clock = std::function<int64_t()>;
  static int64_t SteadyNow();

  explicit About(Clock clock = SteadyNow);
  virtual ~About();
  About(const About &) = delete;
  About &operator=(const About &) = delete;

  // The refresh: the plug-in's requests, then SetAccount/SetUsage and
  // MarkRefreshed. Must not throw.
  virtual void Process(int code) = 0;
  // Nothing.
  virtual void Notify(int code);

  // Both null: refresh now. Else refresh first when there was none yet or the
  // last is more than 30000 ms old; then copies the figures into the non-null
  // pointers. 0.
  int GetQuota(uint64_t *total, uint64_t *used);
  // The root folder id; "" in the base.
  virtual std::string GetRootId() const;
  std::string GetDisplayName() const;
  std::string GetEmail() const;

 protected:
  void SetAccount(const std::string &displayName, const std::string &email);
  void SetUsage(uint64_t total, uint64_t used);
  // The figures as they stand, without a refresh (for a refresh that updates
  // only some of them).
  void Usage(uint64_t *total, uint64_t *used) const;
  // Notes the time of this refresh (whether or not its requests succeeded).
  void MarkRefreshed();

 private:
  mutable std::mutex mutex;
  std::string displayName;
  std::string email;
  uint64_t total = kDefaultQuotaTotal;
  uint64_t used = 0;
  int64_t lastRefresh = 0;  // Clock time of the last refresh
  bool refreshed = false;
  Clock clock;
};
