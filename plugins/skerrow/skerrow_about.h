#pragma once
// The account jobs of the two editions, on the frame's About: display name
// and quota, refreshed by Query. The business job asks the service endpoint's
// "/drive" with the service bearer (re-authorising once after a refusal); the
// personal one asks the personal base with the account bearer, and the root
// folder's id once.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "plugins/frame/about.h"

class SkerrowBiz;

class SkerrowAccountJob : public About {
 public:
  explicit SkerrowAccountJob(SkerrowBiz &owner);
  // The query: 0, or the AERROR it met (logged). Never throws.
  virtual int Query() = 0;
  // Query through the frame's refresh rule (GetQuota).
  void Process(int code) override;
  // The frame's quota rule: both null refreshes now; else a refresh first
  // when the figures are older than 30 s. 0, or 2 when that refresh failed.
  int Quota(uint64_t *total, uint64_t *used);

 protected:
  SkerrowBiz &owner;

 private:
  std::atomic<int> lastQuery{0};
};

class BusinessAbout final : public SkerrowAccountJob {
 public:
  using SkerrowAccountJob::SkerrowAccountJob;
  // GET <endpoint>/drive: displayName, quota total, used = total - remaining.
  int Query() override;
};

class PersonalAbout final : public SkerrowAccountJob {
 public:
  using SkerrowAccountJob::SkerrowAccountJob;
  // GET <personal base>: drive id, display name (kept when absent), quota
  // total and used; then, while the root id is unknown, GET <base>/root.
  int Query() override;
  std::string GetRootId() const override;
  std::string DriveId() const;

 private:
  mutable std::mutex mutex;
  std::string driveId;
  std::string rootId;
};

// The display name before a query sets one (both editions).
constexpr const char *kSkerrowDefaultName = "Skerrow for Business";
