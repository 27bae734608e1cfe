#pragma once
// How each kind of pellmoor request meets failures: one row per variant.
// Every variant re-authorises after a 401 (once, or up to five times for the
// change feed), backs off 2, 4, 8 and 16 seconds (longer when the reply's
// Retry-After asks it) on its back-off statuses and gives up after the
// fourth back-off; a transfer failure is repeated only where the variant
// says so (a listing page cut on its way).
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
  bool cutsBackOff;      // a transfer cut or timed out on its way (BusyReply) backs off too
};

// Account requests and the single-request node operations.
extern const RetryPolicy kTemplatePolicy;
// Each page of a folder listing: a page answered busy (403, 429, 503) or cut
// is asked again.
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
