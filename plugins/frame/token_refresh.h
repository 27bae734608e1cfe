#pragma once
// One refresh per refused token, for the cloud plug-ins that ask the host
// for a fresh token when the service refuses theirs.
//
// A token that expires under a run's many transfers is refused to all of
// them at once. They share one refresh: the first request refused with the
// token runs it on its own thread, every other one refused with the same
// token waits for its end. Its outcome stands for that token from then on:
//   renewed  every request refused with it is sent again with the new token;
//   failed   every request refused with it fails at once with the refresh's
//            reason, and that token is not refreshed again (Forget, at a new
//            sign-in, starts afresh).
// A token refused later (the new one expiring in its turn) gets a refresh
// of its own. So a token service that refuses or stays silent is asked once
// per refused token, and a run holds for at most one refresh's own time
// limit (the host's call), however many requests meet the refusal.
//
// A request waiting for another's refresh ends at once when its `stopped`
// says so (a transfer the host cancelled); the refresh itself runs inside
// the host's call and ends by that call's own limits.
//
//   TokenRefresh::Verdict v = refreshes.After(sentToken, [&](std::string *why) {
//     ... ask the host, load the new token ...; return tokenChanged;   // else *why
//   }, [&] { return Cancelled(handle); }, &why);
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct CURLResponse;

class TokenRefresh {
 public:
  enum class Verdict {
    kRenewed,  // a new token is in place: send the request again with it
    kFailed,   // the refresh failed: the request fails with its reason
    kStopped,  // the request was stopped while it waited
  };
  // Runs the refresh: true once a token other than the refused one is in
  // place; false, with the reason in *why ("" for the general one), when
  // none came. May throw: a failed refresh.
  using Renew = std::function<bool(std::string *why)>;
  // Polled while a request waits; true ends its wait. May be empty.
  using Stopped = std::function<bool()>;

  // After a request was refused with `refused` (the token it carried, as
  // sent): runs `renew` once for that token on this thread, or waits for
  // the run that another request started (one refresh runs at a time,
  // whatever its token). *why gets the refresh's reason (kFailed) or says
  // that the wait was stopped (kStopped). Any thread.
  Verdict After(const std::string &refused, const Renew &renew, const Stopped &stopped,
                std::string *why);
  // Forgets every outcome (a new sign-in); a refresh running goes on and
  // keeps its outcome to itself. Any thread.
  void Forget();
  // How many refreshes ran. Any thread.
  int Refreshes() const;

 private:
  struct Outcome {
    bool running = true;
    bool renewed = false;
    std::string why;
  };
  // Waits on `ended` while `busy` holds, polling stopped: false when stopped.
  bool WaitWhile(std::unique_lock<std::mutex> &lock, const std::function<bool()> &busy,
                 const Stopped &stopped);

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, Outcome> outcomes_;  // by refused token
  bool running_ = false;                     // a refresh runs now
  unsigned epoch_ = 0;                       // raised by Forget
  int refreshes_ = 0;
};

// The reason a refresh gives when the host gave no token at all.
extern const char kNoFreshTokenText[];
// What a request refused with a token whose refresh failed tells the user:
// the service's refusal, then the refresh's reason:
//   "the service refused the sign-in (401 Unauthorized: <message>); <why>"
std::string RefreshFailedText(const CURLResponse &refusal, const std::string &why);
// The same with the refusal already in words.
std::string RefreshFailedText(const std::string &refusal, const std::string &why);
// What a request stopped while it waited for a refresh tells.
extern const char kStoppedForRefreshText[];
