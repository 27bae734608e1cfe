#pragma once
// The pellmoor account job: user profile (name, e-mail), root folder and
// quota. Built by each sign-in, whose requests it makes at once (Load); the
// quota is refreshed later by Process through GetQuota, with re-authorisation.
#include <atomic>
#include <string>

#include "plugins/frame/about.h"

class Pellmoor;
struct PellmoorSession;

class PellmoorAbout final : public About {
 public:
  // The name shown until the profile arrives.
  static constexpr const char *kDefaultName = "Pellmoor";

  PellmoorAbout(Pellmoor &owner, std::string metadataUrl, Clock clock = SteadyNow);

  // The three requests of a sign-in against `session` (whose about is not yet
  // this job), none re-authorising: 0, or the first error (a request that
  // gave up after its back-offs leaves its values and goes on).
  int Load(const PellmoorSession &session);
  // The quota refresh (re-authorising); notes the time. Never throws.
  void Process(int code) override;
  std::string GetRootId() const override;
  // The result of the last quota refresh: 0 or its error.
  int LastRefreshResult() const { return lastRefresh.load(); }

 private:
  int GetUserInfo(const PellmoorSession *session);
  int GetRootIDFromPellmoor(const PellmoorSession *session);
  int GetAccountQuota(const PellmoorSession *session);

  Pellmoor &owner;
  const std::string metadataUrl;
  mutable std::mutex rootMutex;
  std::string rootId;
  std::atomic<int> lastRefresh{0};
};
