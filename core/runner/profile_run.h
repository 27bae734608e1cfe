#pragma once
// The body of one run of one profile, shared by the main window and the
// stand-alone runner: make the engine, report "begin", prepare, run, wait and
// retry (or abort), and report "finished" in every case.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "core/engine/sync.h"
#include "core/engine/sync_services.h"

struct _SYNCOBJ;

// How the last run of a profile ended.
struct RunOutcome {
  bool ran = false;         // a run of the profile has ended
  bool aborted = false;     // Run failed or an exception ended the run
  bool started = false;     // the "begin" report was accepted (or only failed in transport)
  SyncOutcome sync;         // the engine's counters and flags
  bool Success() const { return ran && !aborted && sync.Success(); }
};

// Runner thread. Makes the Sync engine for `profile` (events and named calls
// go to `window`, filtered and failed files to `report`), hands it to
// `published` (which stores it where the GUI thread finds it, under the
// caller's lock) and drives it to the end. A set `quitting` flag stops the
// engine as soon as it exists. Posts SyncEvent 10 once the "begin" report
// went through; posting SyncEvent 6 is left to the caller. Never throws.
RunOutcome RunProfile(const std::shared_ptr<_SYNCOBJ> &profile, QObject *report,
                      const SyncServices &services, QObject *window,
                      const std::function<void(const std::shared_ptr<Sync> &)> &published,
                      const std::atomic<bool> &quitting);

// Joins the runner thread of a run once `done` is set. Called on `window`'s
// own thread, it keeps the window's events flowing meanwhile: the run may be
// waiting for an answer from the window ("MessageBox", "ShowFailSelection").
void JoinRunner(std::thread &runner, const std::atomic<bool> &done, QObject *window);
