#pragma once
// How each kind of pellmoor request meets failures: one row per variant.
// Every variant re-authorises after a 401 (once, or up to five times for the
// change feed), backs off 2, 4, 8 and 16 seconds on its back-off statuses and
// gives up after the fourth back-off; a transfer failure is never repeated.
#include <functional>

#include "plugins/frame/wait.h"

struct RetryPolicy {
  const char *name;
  // Statuses that are waited out and sent again.
  bool (*backOff)(long status);
  int reauthorizations;  // how many 401 answers are re-authorised
  int gaveUp;            // the result after the fourth back-off
  int transport;         // a transfer failure
  int transportStopped;  // libcurl's "write refused" (23): a download cancelled
  int other;             // any other status outside 200-299 (and a 401 too many)
};

// Account requests and the single-request node operations.
extern const RetryPolicy kTemplatePolicy;
// Each page of a folder listing.
extern const RetryPolicy kListingPolicy;
// Read.
extern const RetryPolicy kReadPolicy;
// Each request loop of Upload (the overwrite loop goes on as a new file when
// it gives up).
extern const RetryPolicy kUploadPolicy;
// The change feed.
extern const RetryPolicy kChangesPolicy;

// Back-offs before a request is given up.
constexpr int kMaxBackOffs = 4;

// The factor of pellmoor's waits in the loaded library (a decimal number, 1
// when unset; 0 = no waiting); unit tests inject their own sleeper
// (plugins/frame/wait.h).
constexpr const char *kPellmoorWaitScaleVariable = "QF_PELLMOOR_WAIT_SCALE";
