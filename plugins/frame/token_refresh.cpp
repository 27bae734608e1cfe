/*
 * Coordinates token refreshes so each refused token gets at most one renew call, run by the first
 * request that reports it, while later callers wait on ended_ for its outcome. One mutex guards
 * the outcome map; running_ keeps refreshes for different tokens one at a time, and renew runs
 * with the lock released. Forget clears the map and bumps epoch_, so a refresh that was running
 * then does not record its result.
 */
#include "plugins/frame/token_refresh.h"

#include <chrono>

#include "common/http/curl_response.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"

const char kNoFreshTokenText[] =
    "no fresh sign-in token came (the token service refused or did not answer): sign in again";
const char kStoppedForRefreshText[] = "stopped while waiting for a fresh sign-in token";

namespace {
// How often a waiting request looks at its stop.
constexpr auto kStopPoll = std::chrono::milliseconds(50);
}  // namespace

// For example, refusal "401" with an empty why gives "401; " followed by kNoFreshTokenText.
std::string RefreshFailedText(const std::string &refusal, const std::string &why) {
  return refusal + "; " + (why.empty() ? kNoFreshTokenText : why);
}

std::string RefreshFailedText(const CURLResponse &refusal, const std::string &why) {
  return RefreshFailedText(ReplyFailureText(refusal, refusal.BodyText()), why);
}

bool TokenRefresh::WaitWhile(std::unique_lock<std::mutex> &lock, const std::function<bool()> &busy,
                             const Stopped &stopped) {
  while (busy()) {
    if (stopped && stopped()) return false;
    // Nothing notifies when a request is stopped, so with a stop check it wakes every kStopPoll to
    // look; without one it sleeps until a notify.
    if (stopped)
      ended_.wait_for(lock, kStopPoll);
    else
      ended_.wait(lock);
  }
  return true;
}

TokenRefresh::Verdict TokenRefresh::After(const std::string &refused, const Renew &renew,
                                          const Stopped &stopped, std::string *why) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto known = outcomes_.find(refused);
    if (known != outcomes_.end()) {
      // Another request refused with this token runs its refresh, or ran it.
      const bool waited = WaitWhile(
          lock,
          [&] {
            auto now = outcomes_.find(refused);
            return now != outcomes_.end() && now->second.running;
          },
          stopped);
      if (!waited) {
        *why = kStoppedForRefreshText;
        return Verdict::kStopped;
      }
      known = outcomes_.find(refused);
      // Forget cleared the map while this caller waited, so it loops back and either starts a new
      // refresh or joins one.
      if (known == outcomes_.end()) continue;  // forgotten meanwhile: a new sign-in
      *why = known->second.why;
      return known->second.renewed ? Verdict::kRenewed : Verdict::kFailed;
    }
    // One refresh at a time: a refresh later in time never gives way to one
    // that began earlier.
    if (!WaitWhile(lock, [&] { return running_ && outcomes_.count(refused) == 0; }, stopped)) {
      *why = kStoppedForRefreshText;
      return Verdict::kStopped;
    }
    if (outcomes_.count(refused)) continue;  // another request began it meanwhile
    if (stopped && stopped()) {
      *why = kStoppedForRefreshText;
      return Verdict::kStopped;
    }
    // A new Outcome starts with running true, so later callers with this token wait instead of
    // refreshing again.
    outcomes_[refused] = Outcome();
    running_ = true;
    ++refreshes_;
    const unsigned epoch = epoch_;
    // Unlocking lets other callers queue and lets Forget run while the host call lasts.
    lock.unlock();
    bool renewed = false;
    std::string reason;
    try {
      renewed = renew(&reason);
    } catch (...) {
      renewed = false;
    }
    if (!renewed && reason.empty()) reason = kNoFreshTokenText;
    if (!renewed) FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] the refused token was not refreshed: %s", reason.c_str());
    lock.lock();
    running_ = false;
    auto mine = outcomes_.find(refused);
    // If the epoch changed, Forget ran during the refresh: its result goes only to this caller,
    // not into the cleared map.
    if (epoch == epoch_ && mine != outcomes_.end()) {
      mine->second.running = false;
      mine->second.renewed = renewed;
      mine->second.why = reason;
    }
    ended_.notify_all();
    *why = renewed ? std::string() : reason;
    return renewed ? Verdict::kRenewed : Verdict::kFailed;
  }
}

void TokenRefresh::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++epoch_;
  outcomes_.clear();
  ended_.notify_all();
}

int TokenRefresh::Refreshes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refreshes_;
}
