#include "common/http/event_loop_drain.h"

#include <event2/event.h>

namespace {

// Rounds of queued callbacks; each round also runs what the round before
// queued (a stream freed in a callback queues its finalizer).
const int kDrainRounds = 64;

}  // namespace

void DrainEventLoop(event_base *base) {
  if (!base) return;
  for (int round = 0; round < kDrainRounds; ++round) {
    if (event_base_get_num_events(base, EVENT_BASE_COUNT_ACTIVE) == 0) return;
    // Returns at once: runs the callbacks already queued, waits for nothing.
    if (event_base_loop(base, EVLOOP_NONBLOCK) != 0) return;
  }
}
