// Events handed to the main thread in batches: every event arrives, in each
// poster's order, with one wake-up of the receiver's thread for many events;
// a flush puts the waiting ones ahead of what is posted after it; a batch
// ended on the receiver's thread posts what waits, each event once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/events/event_batch.h"
#include "core/events/posted_events.h"

namespace {

// The Qt application object is the one posted_events_test.cpp sets up.

using NumberEvent = KvEvent<SyncEvent, SyncEvent::Reserved8, std::pair<int, int>>;

// The window's part: records (poster, number) pairs and the texts in arrival order.
class Receiver : public QObject {
 public:
  bool event(QEvent *e) override {
    if (NumberEvent::Is(e)) {
      arrived.push_back(static_cast<NumberEvent *>(e)->payload);
      order.push_back("n");
      return true;
    }
    if (SyncStatusTextEvent::Is(e)) {
      order.push_back(static_cast<SyncStatusTextEvent *>(e)->payload.toStdString());
      return true;
    }
    return QObject::event(e);
  }
  std::vector<std::pair<int, int>> arrived;
  std::vector<std::string> order;
};

// Counts the events the main thread's loop dispatches to anything but the
// receiver: the batch's wake-ups.
class WakeCounter : public QObject {
 public:
  explicit WakeCounter(QObject *receiver) : receiver_(receiver) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~WakeCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (watched != receiver_ && e->type() >= QEvent::User) ++wakes;
    return false;
  }
  int wakes = 0;

 private:
  QObject *receiver_;
};

// Runs the main thread's loop (its timers too) until done, for at most 10 s.
void ProcessUntil(const std::function<bool()> &done) {
  for (int i = 0; i < 10000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(EventBatch, EventsFromSeveralThreadsArriveInOrderWithFewWakeUps) {
  Receiver receiver;
  WakeCounter counter(&receiver);
  constexpr int kThreads = 4, kEach = 2500;
  {
    EventBatch batch(&receiver);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&batch, t] {
        for (int i = 0; i < kEach; ++i) batch.Post<NumberEvent>(std::make_pair(t, i));
      });
    for (auto &p : posters) p.join();
    // Nothing was dispatched while they posted: one wake-up carries them all.
    ProcessUntil([&] { return receiver.arrived.size() == size_t(kThreads * kEach); });
    ASSERT_EQ(size_t(kThreads * kEach), receiver.arrived.size());
    std::map<int, int> next;
    for (const auto &n : receiver.arrived) EXPECT_EQ(next[n.first]++, n.second) << "poster " << n.first;
    EXPECT_LE(counter.wakes, 2) << "one wake-up per batch, not per event";

    // Events that keep coming are gathered, not woken for one by one.
    const int before = counter.wakes;
    for (int i = 0; i < 200; ++i) {
      batch.Post<NumberEvent>(std::make_pair(9, i));
      QCoreApplication::processEvents();
    }
    ProcessUntil([&] { return receiver.arrived.size() == size_t(kThreads * kEach + 200); });
    EXPECT_EQ(size_t(kThreads * kEach + 200), receiver.arrived.size());
    EXPECT_LT(counter.wakes - before, 100) << "posts in quick succession share wake-ups";
  }
}

TEST(EventBatch, FlushPutsTheWaitingEventsAheadOfLaterPosts) {
  Receiver receiver;
  EventBatch batch(&receiver);
  std::thread poster([&] {
    batch.Post<NumberEvent>(std::make_pair(0, 0));
    QCoreApplication::processEvents();  // not this thread's loop: nothing moves
    batch.Post<NumberEvent>(std::make_pair(0, 1));
    batch.Flush();
    PostKvEvent<SyncStatusTextEvent>(&receiver, QStringLiteral("ended"));
  });
  poster.join();
  ProcessUntil([&] { return receiver.order.size() == 3; });
  EXPECT_EQ((std::vector<std::string>{"n", "n", "ended"}), receiver.order);
}

TEST(EventBatch, ABatchEndingOnTheReceiversThreadPostsWhatWaits) {
  Receiver receiver;
  {
    EventBatch batch(&receiver);
    std::thread poster([&] {
      for (int i = 0; i < 3; ++i) batch.Post<NumberEvent>(std::make_pair(1, i));
    });
    poster.join();
  }
  // Never delivered from the destructor (the receiver may be the one ending it).
  EXPECT_EQ(0u, receiver.arrived.size());
  ProcessUntil([&] { return receiver.arrived.size() >= 3; });
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}}), receiver.arrived)
      << "each once, in order";

  // A batch without a receiver takes events and drops them.
  EventBatch none(nullptr);
  none.Post<NumberEvent>(std::make_pair(2, 0));
  none.Flush();
}

}  // namespace
