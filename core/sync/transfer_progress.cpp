/*
 * Turns plug-in progress callbacks into per-file transfer events. Both callbacks feed Account,
 * which turns the plug-in's running "done" figure into deltas, adds them to the record and to the
 * shared counter, and limits how often events go out through the record's timer.
 * PostTransferStatus builds the event and sends it through the batch when one is set, else
 * directly to the receiver.
 */
#include "core/sync/transfer_progress.h"

#include "core/events/event_batch.h"
#include "core/events/posted_events.h"

namespace {

// Steps 2 to 6 shared by both directions; `end` tells whether `done` marks
// the end of the transfer (such an event is never held back).
void Account(_TRANSFER_PROGRESS &p, uint64_t done, double speed, bool end) {
  if (done == 0) return;
  // A smaller figure than before means counting started again: last 800 followed by done 100
  // counts nothing, then done 300 adds 200.
  if (done < p.last) p.last = done;  // the plug-in restarted the transfer
  const uint64_t delta = done - p.last;
  if (delta == 0) return;
  if (p.counter) p.counter->fetch_add(delta, std::memory_order_relaxed);
  p.transferred += delta;
  p.last = done;
  // An invalid timer means no event has been posted yet, so the first progress report always
  // posts.
  if (end || !p.timer.isValid() || p.timer.elapsed() > kProgressIntervalMs) {
    PostTransferStatus(p, 0, p.total, p.transferred, speed);
    p.timer.restart();
  }
}

}  // namespace

int FetchProgressCallback(uint64_t /*total*/, uint64_t done, double speed, void *user) {
  try {
    auto *p = static_cast<_TRANSFER_PROGRESS *>(user);
    // The download compares against the record's own total; the plug-in's total argument is not
    // used.
    if (p) Account(*p, done, speed, done == p->total);
  } catch (...) {
  }
  return 0;
}

int UploadProgressCallback(uint64_t total, uint64_t done, double speed, void *user) {
  try {
    auto *p = static_cast<_TRANSFER_PROGRESS *>(user);
    if (p && total != 0) Account(*p, done, speed, done == total);
  } catch (...) {
  }
  return 0;
}

void PostTransferStatus(const _TRANSFER_PROGRESS &progress, uint8_t flag, uint64_t total,
                        uint64_t transferred, double speed) {
  _TRANSFER_STATUS status;
  status.download = progress.download;
  status.flag = flag;
  status.total = static_cast<int64_t>(total);
  status.transferred = static_cast<int64_t>(transferred);
  status.speed = speed;
  status.first = progress.name;
  status.second = progress.key;
  if (progress.batch)
    progress.batch->Post<SyncTransferEvent>(std::move(status));
  else
    PostKvEvent<SyncTransferEvent>(progress.receiver, std::move(status));
}
