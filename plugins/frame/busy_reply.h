#pragma once
// A reply a service gives while it is busy, and how a request is asked
// again after one. A 429 or a 503, and a request cut on its way (a time-out,
// a connection lost or closed before the whole reply came), are not the
// service's word on what was asked: the request goes again, up to
// kBusyAttempts attempts in all (as many as a file's transfer gets), after
// the wait the reply names in "Retry-After" (seconds, or a date read against
// the reply's own "Date") or else 1, 2 and 4 s. A reply that asks for a
// longer wait than kLongestBusyWait, and the last attempt's, stand. Plug-ins
// with waits of their own between attempts honour "Retry-After" through
// BusyWait.
//
//   BusyRetry busy(op, Waits());
//   do {
//     reply = ... one attempt ...;
//   } while (!ok && busy.Again(reply, url));
#include <functional>
#include <string>

#include "plugins/frame/wait.h"

struct CURLResponse;

constexpr int kBusyAttempts = 4;
constexpr int kLongestBusyWait = 60;  // seconds

// True for a 429 or a 503, and for a transfer cut or timed out on its way.
bool BusyReply(const CURLResponse &reply);

// The wait the reply's "Retry-After" names, in whole seconds (0 for a date
// already past); -1 when it names none that can be read.
int RetryAfterSeconds(const CURLResponse &reply);

// The wait before a reply is asked again, in seconds: `own` (the plug-in's
// back-off), or longer when the reply's "Retry-After" names more; -1 when
// it names more than kLongestBusyWait (the reply stands).
int BusyWait(const CURLResponse &reply, int own);

// The attempts of one request that may meet busy replies. One request, one
// thread.
class BusyRetry {
 public:
  // `op` names the operation in the log lines (a literal); `stopped`, when
  // given, ends the attempts before a wait (a transfer the host cancelled).
  BusyRetry(const char *op, const WaitSleeper &sleeper, std::function<bool()> stopped = nullptr);

  // After an attempt with `reply` (to `url`, for the log): true when the
  // reply was busy and another attempt may go, once the wait is slept
  // (logged at WARNING); false when the reply stands.
  bool Again(const CURLResponse &reply, const std::string &url);
  // Attempts made so far (1 before the first Again).
  int Attempts() const { return attempts; }

 private:
  const char *op;
  const WaitSleeper &sleeper;
  std::function<bool()> stopped;
  int attempts = 1;
};
