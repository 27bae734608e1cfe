#pragma once
// The part of the main window the runner needs: it takes the next queued run
// on SyncEvent 7, ends the run on SyncEvent 6 and passes a sign-in request on
// to the running engine.
#include <functional>

#include "core/events/posted_events.h"
#include "core/runner/sync_runner.h"
#include "tests/engine/engine_harness.h"

class RunnerWindow : public TestWindow {
 public:
  bool event(QEvent *e) override {
    if (runner && SyncStartNextEvent::Is(e)) {
      if (runner->StartNextRun(makeReport ? makeReport() : nullptr)) ++runsStarted;
      return true;
    }
    if (runner && SyncRunEndedEvent::Is(e)) {
      runner->EndRun();
      ++runsEnded;
      return true;
    }
    if (runner && SyncReauthorizeEvent::Is(e)) {
      SetEngine(runner->CurrentEngine());
    }
    return TestWindow::event(e);
  }
  SyncRunner *runner = nullptr;
  std::function<QObject *()> makeReport;
  int runsStarted = 0;
  int runsEnded = 0;
};
