#include "core/events/event_batch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "core/events/event_type.h"

struct EventBatch::Shared {
  std::mutex mutex;
  std::vector<QEvent *> waiting;
  // A wake-up is posted or the gathering timer runs: the next event only queues.
  bool scheduled = false;
  QPointer<QObject> receiver;

  ~Shared() {
    for (QEvent *e : waiting) delete e;
  }
};

namespace {

QEvent::Type DrainType() {
  static const QEvent::Type type = RegisterPostedEventType();
  return type;
}

// On the receiver's thread: delivers the waiting events, then gathers for a
// while before the next delivery; once nothing came meanwhile it goes idle.
class Relay final : public QObject {
 public:
  explicit Relay(std::shared_ptr<EventBatch::Shared> shared) : shared_(std::move(shared)) {}

  bool event(QEvent *e) override {
    if (e->type() != DrainType()) return QObject::event(e);
    Deliver(true);
    return true;
  }

 private:
  void Send(const std::vector<QEvent *> &events) {
    QObject *receiver = shared_->receiver.data();
    for (QEvent *e : events) {
      if (receiver) QCoreApplication::sendEvent(receiver, e);
      delete e;
    }
  }

  // woken: a posted wake-up (events may wait); else the gathering timer.
  void Deliver(bool woken) {
    std::vector<QEvent *> events;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      events.swap(shared_->waiting);
      if (events.empty() && !woken) {
        shared_->scheduled = false;
        return;
      }
    }
    Send(events);
    if (!timerRunning_) {
      timerRunning_ = true;
      QTimer::singleShot(EventBatch::kGatherMs, this, [this] {
        timerRunning_ = false;
        Deliver(false);
      });
    }
  }

  std::shared_ptr<EventBatch::Shared> shared_;
  bool timerRunning_ = false;
};

}  // namespace

EventBatch::EventBatch(QObject *receiver)
    : receiver_(receiver), shared_(std::make_shared<Shared>()) {
  shared_->receiver = receiver;
  if (!receiver_) return;
  relay_ = new Relay(shared_);
  relay_->moveToThread(receiver_->thread());
}

EventBatch::~EventBatch() {
  try {
    if (!relay_) return;
    // What waits is posted to the receiver itself, in order: never delivered
    // from here, where the receiver may be on its way out (its destructor
    // ending the run) and holding its own locks.
    std::vector<QEvent *> events;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      events.swap(shared_->waiting);
    }
    for (QEvent *e : events) QCoreApplication::postEvent(receiver_, e);
    if (relay_->thread() == QThread::currentThread())
      delete relay_;
    else
      relay_->deleteLater();  // on its own thread, after the wake-ups before it
  } catch (...) {
  }
}

void EventBatch::Post(QEvent *event) {
  if (!event) return;
  if (!receiver_) {
    delete event;
    return;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->waiting.push_back(event);
    wake = !shared_->scheduled;
    shared_->scheduled = true;
  }
  if (wake) QCoreApplication::postEvent(relay_, new QEvent(DrainType()));
}

void EventBatch::Flush() {
  if (!relay_) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->waiting.empty()) return;
    shared_->scheduled = true;
  }
  QCoreApplication::postEvent(relay_, new QEvent(DrainType()));
}
