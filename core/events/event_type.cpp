/*
 * Asks Qt for one new custom event type and throws FAILED when Qt returns no usable number.
 */
#include "core/events/event_type.h"

#include "common/aerror.h"

QEvent::Type RegisterPostedEventType() {
  const int type = QEvent::registerEventType();
  if (type <= QEvent::None || type > QEvent::MaxUser) throw FAILED;
  return static_cast<QEvent::Type>(type);
}
