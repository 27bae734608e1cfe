// Posted events: type registration, delivery from worker threads, payload
// ownership.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/events/posted_events.h"
#include "tests/loader/qt_app_environment.h"

namespace {

// Registered during static initialisation, so gtest builds the QCoreApplication before any test in
// the program runs, the batch tests included; gtest takes ownership of the environment object.
const auto *const kQtApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QCoreApplication>);

// Instances only these tests use, so each test sees its instance for the first time.
using FirstFromWorkersEvent = KvEvent<SyncEvent, SyncEvent::Reserved3, _TRANSFER_STATUS>;
using RaceEvent = KvEvent<SyncEvent, SyncEvent::Reserved5, int>;
// Empty on purpose: only the lifetime of the shared_ptr that wraps it is watched.
struct Probe {};
using ProbeEvent = KvEvent<AddSyncUIEvent, AddSyncUIEvent::Reserved1, std::shared_ptr<Probe>>;

// A receiver that knows a few instances, like a window's event().
class Receiver : public QObject {
 public:
  // Handled instances return true; any other event goes to QObject::event. Each transfer is
  // appended while holding mutex, because the test thread checks transfers between passes of the
  // loop.
  bool event(QEvent *e) override {
    if (FirstFromWorkersEvent::Is(e)) {
      const auto *ev = static_cast<FirstFromWorkersEvent *>(e);
      std::lock_guard<std::mutex> lock(mutex);
      transfers.push_back(ev->payload);
      return true;
    }
    if (SyncStatusTextEvent::Is(e)) {
      texts.push_back(static_cast<SyncStatusTextEvent *>(e)->payload);
      return true;
    }
    if (SyncStartNextEvent::Is(e)) {
      ++start_next;
      return true;
    }
    return QObject::event(e);
  }
  std::mutex mutex;
  std::vector<_TRANSFER_STATUS> transfers;
  std::vector<QString> texts;
  int start_next = 0;
};

// There is no sleep, so the limit is 2000 passes of the loop rather than a time; a pass with
// nothing pending returns at once.
void ProcessUntil(const std::function<bool()> &done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// 8 threads × 50 posts = 400 events with transferred values 0 to 399. Every one differs, so 400
// distinct values in the set shows none was lost or delivered twice.
TEST(PostedEvents, FirstEventsFromWorkerThreadsReachTheReceiver) {
  Receiver receiver;
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&receiver, t] {
      for (int i = 0; i < kEach; ++i) {
        _TRANSFER_STATUS status;
        status.download = 1;
        status.total = 1000;
        status.transferred = t * kEach + i;
        status.first = QStringLiteral("file %1").arg(t);
        PostKvEvent<FirstFromWorkersEvent>(&receiver, status);
      }
    });
  }
  for (auto &w : workers) w.join();
  ProcessUntil([&] { return receiver.transfers.size() == kThreads * kEach; });
  ASSERT_EQ(receiver.transfers.size(), static_cast<size_t>(kThreads * kEach));
  std::set<int64_t> seen;
  for (const auto &s : receiver.transfers) seen.insert(s.transferred);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(receiver.transfers.front().total, 1000);
}

TEST(PostedEvents, RegistrationHappensOnceEvenWhenThreadsRace) {
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::vector<QEvent::Type> types(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A spin barrier: no thread builds its event until all 16 have arrived, so the first
      // constructions of RaceEvent overlap as much as possible.
      ++ready;
      while (ready < kThreads) {
      }
      RaceEvent event(t);
      types[t] = event.type();
    });
  }
  for (auto &th : threads) th.join();
  for (QEvent::Type type : types) EXPECT_EQ(type, types[0]);
  EXPECT_EQ(RaceEvent::EventType(), types[0]);
}

TEST(PostedEvents, EveryInstanceHasItsOwnTypeAndNoneIsNone) {
  // Twenty instances: a set as large as the list means no two share a type, and each must be at or
  // above QEvent::User.
  const std::vector<QEvent::Type> types = {
      KvShowEvent::EventType(),        KvAuthResultEvent::EventType(),
      KvSignOutEvent::EventType(),     KvQuitEvent::EventType(),
      KvOpenPushEvent::EventType(),    KvUserCloseEvent::EventType(),
      KvUserLinkEvent::EventType(),    SyncStatusEvent::EventType(),
      SyncStatusTextEvent::EventType(), SyncTransferEvent::EventType(),
      SyncRunEndedEvent::EventType(),  SyncStartNextEvent::EventType(),
      SyncTimeEvent::EventType(),      SyncRunStartedEvent::EventType(),
      SyncTrayMessageEvent::EventType(), SyncReauthorizeEvent::EventType(),
      AddSyncConnectedEvent::EventType(), AddSyncListingDoneEvent::EventType(),
      QfUpdateOfferEvent::EventType(), QfInitEvent::EventType()};
  const std::set<QEvent::Type> distinct(types.begin(), types.end());
  EXPECT_EQ(distinct.size(), types.size());
  for (QEvent::Type type : types) {
    EXPECT_NE(type, QEvent::None);
    EXPECT_GE(static_cast<int>(type), static_cast<int>(QEvent::User));
  }
  // The same number under two tags differs; a handler asking before any event
  // was built never matches a stray event.
  EXPECT_NE((KvEvent<KvAppEvent, KvAppEvent::Show, bool>::EventType()),
            (KvEvent<SyncNowEvent, SyncNowEvent::Reauthorize>::EventType()));
  // An event of type None must not match an instance whose type has not been asked for yet.
  QEvent none(QEvent::None);
  EXPECT_FALSE((KvEvent<SyncEvent, SyncEvent::Reserved8>::Is(&none)));
  EXPECT_FALSE(KvSignOutEvent::Is(nullptr));
}

TEST(PostedEvents, PayloadIsCopiedAndUnknownEventsGoToTheBase) {
  Receiver receiver;
  {
    QString text = QStringLiteral("Scanning");
    // The event keeps its own QString, so changing text afterwards leaves the delivered payload as
    // "Scanning".
    PostKvEvent<SyncStatusTextEvent>(&receiver, text);
    text = QStringLiteral("changed after posting");
  }
  PostKvEvent<SyncStartNextEvent>(&receiver);
  PostKvEvent<SyncRunEndedEvent>(&receiver);  // not handled by this receiver
  // With no receiver, nothing is posted and the call returns false.
  EXPECT_FALSE(PostKvEvent<SyncStartNextEvent>(nullptr));
  // Events posted from one thread reach the receiver in posting order, so once start_next is 1 the
  // text has already arrived. The extra pass on the next line dispatches the unhandled run-ended
  // event to the base class.
  ProcessUntil([&] { return receiver.start_next == 1; });
  QCoreApplication::processEvents();
  EXPECT_EQ(receiver.texts, std::vector<QString>{QStringLiteral("Scanning")});
  EXPECT_EQ(receiver.start_next, 1);
}

TEST(PostedEvents, ADeletedReceiverFreesThePayload) {
  auto probe = std::make_shared<Probe>();
  std::weak_ptr<Probe> watch = probe;
  auto *receiver = new QObject;
  // The pending event holds its own shared_ptr to probe. After probe.reset() that copy is the only
  // owner, which the weak_ptr shows.
  PostKvEvent<ProbeEvent>(receiver, probe);
  probe.reset();
  EXPECT_FALSE(watch.expired());  // the event holds it
  // Deleting the receiver drops its pending posted events. That frees the payload before the loop
  // has run at all.
  delete receiver;                // Qt drops the pending event with its receiver
  EXPECT_TRUE(watch.expired());
  QCoreApplication::processEvents();
}

}  // namespace
