#pragma once
// KvEvent: the one posted-event template. An event of this family carries one
// payload value and is identified by an event tag (an enumeration naming the
// family) and a number within the family. Each (tag, number) pair gets its own
// Qt event type, registered on first use.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <utility>

#include "core/events/event_type.h"

// The payload of events that carry nothing.
struct KvNoPayload {};

template <typename Tag, Tag N, typename Payload = KvNoPayload>
class KvEvent : public QEvent {
 public:
  using PayloadType = Payload;

  // The Qt event type of this (tag, number) pair: registered exactly once per
  // run, also when the first events are built on several threads at once, and
  // never QEvent::None (so a handler asking before any event was built cannot
  // match a stray event). Any thread.
  static QEvent::Type EventType() {
    static const QEvent::Type type = RegisterPostedEventType();
    return type;
  }

  // True when `event` is an event of this (tag, number) pair.
  static bool Is(const QEvent *event) { return event && event->type() == EventType(); }

  KvEvent() : QEvent(EventType()), payload() {}
  explicit KvEvent(Payload value) : QEvent(EventType()), payload(std::move(value)) {}

  // Copied in at construction, destroyed with the event (also when Qt drops
  // the event because its receiver went away).
  Payload payload;
};

// Hands a new event of type E to `receiver`'s event loop with normal priority;
// the loop owns and deletes it. Any thread. False for a null receiver.
template <typename E, typename... Args>
bool PostKvEvent(QObject *receiver, Args &&...args) {
  if (!receiver) return false;
  QCoreApplication::postEvent(receiver, new E(std::forward<Args>(args)...), Qt::NormalEventPriority);
  return true;
}
