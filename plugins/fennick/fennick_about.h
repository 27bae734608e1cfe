#pragma once
// The fennick account job: display name, e-mail, quota figures and root
// folder id from one request ("/drive/v2/about"). Built by each Connect,
// which refreshes it at once; later refreshed by GetQuota (at most every
// 30 s, or on demand).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "plugins/frame/about.h"

class CURLAuth;
class FennickDrive;

class FennickAbout final : public About {
 public:
  FennickAbout(FennickDrive &owner, std::shared_ptr<CURLAuth> bearer, Clock clock = SteadyNow);

  // The refresh: 0, or 2 (a failed request, a second 401, a missing member)
  // or 6001 (a reply that is not JSON). Stores nothing unless every member
  // was read. Never throws.
  int Refresh();
  // Refresh, keeping its result for LastResult.
  void Process(int code) override;
  std::string GetRootId() const override;
  int LastResult() const { return lastResult.load(); }

 private:
  FennickDrive &owner;
  std::shared_ptr<CURLAuth> bearer;
  mutable std::mutex rootMutex;
  std::string rootId;
  std::atomic<int> lastResult{0};
};
