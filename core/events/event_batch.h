#pragma once
// Events for one receiver on another thread (the main window), handed over in
// batches: a file copy posts several events, and posting each one wakes the
// receiver's event loop once per event. Events wait in the batch; the first
// one of a batch posts a single wake-up to a relay on the receiver's thread,
// which delivers every waiting event in order, then lets the next batch
// gather for a short while before it wakes again. Every event arrives, in the
// order it was posted, at most kGatherMs late, and Flush hands over the
// waiting ones at once (before a run's end is announced, for one).
#include <QEvent>
#include <QObject>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class EventBatch {
 public:
  // Longest time an event waits in the batch while events keep coming.
  static constexpr int kGatherMs = 50;

  // receiver (may be null: events are dropped) must outlive the batch or be
  // deleted on its own thread, where Qt drops what was not delivered. Any thread.
  explicit EventBatch(QObject *receiver);
  // Posts the waiting events to the receiver in order (never delivers them
  // itself) and lets the relay go. Any thread.
  ~EventBatch();
  EventBatch(const EventBatch &) = delete;
  EventBatch &operator=(const EventBatch &) = delete;

  // Queues event (owned from now on) for the receiver. Any thread.
  void Post(QEvent *event);
  // Builds an event of type E and queues it. Any thread.
  template <typename E, typename... Args>
  void Post(Args &&...args) {
    if (receiver_) Post(new E(std::forward<Args>(args)...));
  }
  // The waiting events reach the receiver's queue now, ahead of anything
  // posted to that thread after this call. Any thread.
  void Flush();

  struct Shared;  // what the relay and the posting threads share

 private:
  QObject *receiver_;
  std::shared_ptr<Shared> shared_;
  QObject *relay_ = nullptr;  // lives on the receiver's thread
};
