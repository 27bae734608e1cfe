/*
 * Reads a monotonic timer started at construction, and the local wall-clock minute.
 */
#include "core/runner/run_clock.h"

#include <QTime>

RunClock::RunClock() { timer_.start(); }

int64_t RunClock::NowMs() const { return timer_.elapsed(); }

int RunClock::LocalMinute() const { return QTime::currentTime().minute(); }
