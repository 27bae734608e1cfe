/*
 * Holds the account figures behind one mutex and decides when GetQuota runs the subclass's
 * Process: at once when both pointers are null, otherwise only before the first MarkRefreshed or
 * once the last one is more than 30 s old.
 */
#include "plugins/frame/about.h"

int64_t About::SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A null clock falls back to SteadyNow, so clock() is never called empty.
About::About(Clock clock_) : clock(clock_ ? std::move(clock_) : Clock(SteadyNow)) {}

About::~About() = default;

void About::Notify(int) {}

int About::GetQuota(uint64_t *totalOut, uint64_t *usedOut) {
  if (!totalOut && !usedOut) {
    Process(0);
    return 0;
  }
  bool stale;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stale = !refreshed || clock() - lastRefresh > kQuotaRefreshNs;
  }
  // Process runs with the lock released so its setters can take it; two threads that find the
  // figures stale at the same time both refresh.
  if (stale) Process(0);
  std::lock_guard<std::mutex> lock(mutex);
  if (totalOut) *totalOut = total;
  if (usedOut) *usedOut = used;
  return 0;
}

std::string About::GetRootId() const { return std::string(); }

std::string About::GetDisplayName() const {
  std::lock_guard<std::mutex> lock(mutex);
  return displayName;
}

std::string About::GetEmail() const {
  std::lock_guard<std::mutex> lock(mutex);
  return email;
}

void About::SetAccount(const std::string &name, const std::string &mail) {
  std::lock_guard<std::mutex> lock(mutex);
  displayName = name;
  email = mail;
}

void About::SetUsage(uint64_t newTotal, uint64_t newUsed) {
  std::lock_guard<std::mutex> lock(mutex);
  total = newTotal;
  used = newUsed;
}

void About::Usage(uint64_t *totalOut, uint64_t *usedOut) const {
  std::lock_guard<std::mutex> lock(mutex);
  if (totalOut) *totalOut = total;
  if (usedOut) *usedOut = used;
}

void About::MarkRefreshed() {
  const int64_t now = clock();
  std::lock_guard<std::mutex> lock(mutex);
  lastRefresh = now;
  refreshed = true;
}
