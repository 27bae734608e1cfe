#pragma once
// One place that hands out custom Qt event type numbers for posted events.

#include <QEvent>

// Registers one new custom event type with Qt and returns it. Throws AERROR
// FAILED when Qt has no free number left, so no posted event can ever carry
// QEvent::None. Any thread may call it.
QEvent::Type RegisterPostedEventType();
