// A profile between two local folders runs from end to end through the
// scheduler and the runner: queued when due, started on the window's event,
// reported to the account server, ended, and the next one follows.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/scheduler/fake_clock.h"
#include "tests/scheduler/runner_window.h"

namespace {

// Runs real engines over local folders with the pebblefold plug-in on both sides. The FakeClock
// lets a test move time past a schedule, and RecordingReporter keeps every status document and
// item id the runner sends.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    pebblefold = LoadPebblefold(registry, &log);
    ASSERT_NE(pebblefold, nullptr);
    services.log = &log;
    services.status = &reporter;
    runner = std::make_unique<SyncRunner>(&window, services, &clock);
    window.runner = runner.get();
  }
  void TearDown() override { runner->Quit(); }

  std::shared_ptr<_SYNCOBJ> LocalProfile(const std::string &name, const char *time) {
    const std::string src = dir / (name + "-src"), dst = dir / (name + "-dst");
    MakeFolder(src);
    MakeFolder(dst);
    // Each source holds one file, sub/<name>.txt, with a fixed modification time that the copy is
    // checked to keep.
    WriteFile(src + "/sub/" + name + ".txt", "contents of " + name, 1650000000);
    return MakeProfile(pebblefold, pebblefold,
                       "{\"name\":\"" + name + "\",\"from\":" + SideJson("pebblefold", src) +
                           ",\"to\":" + SideJson("pebblefold", dst) + ",\"time\":" + time + "}");
  }

  // Pumps events in 10 ms slices, with a short sleep between them, until the window has counted
  // `ended` run ends or the deadline passes. It never fails by itself, so callers assert the
  // count.
  void WaitForRuns(int ended, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (window.runsEnded < ended && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last pass delivers any events posted by the final run's end.
    QCoreApplication::processEvents();
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  SyncServices services;
  FakeClock clock;
  TempDir dir;
  RunnerWindow window;
  std::unique_ptr<SyncRunner> runner;
};

TEST_F(Runner, DueProfilesRunOneAfterAnotherAndReportBeginAndFinished) {
  auto first = LocalProfile("first", R"({"type":"auto"})");
  auto second = LocalProfile("second", R"({"type":"customized","detect_type":"min","detect_interval":"1"})");
  auto manual = LocalProfile("manual", R"({"type":"manual"})");
  runner->AddProfile(first);
  runner->AddProfile(second);
  runner->AddProfile(manual);
  // The clock starts at 1000 ms, and adding 900001 makes both schedules due. Auto needs more than
  // 900000 ms and a one-minute interval needs more than 60000 ms, as schedule_test's table pins,
  // while manual is never due.
  clock.now += 900001;
  runner->StartScheduler();
  // Only two runs are expected, so two ends also show that the manual profile did not run.
  WaitForRuns(2);
  ASSERT_EQ(window.runsEnded, 2);
  EXPECT_EQ(window.runStarted, 2);
  EXPECT_EQ(ReadFile(dir / "first-dst/sub/first.txt"), "contents of first");
  EXPECT_EQ(ReadFile(dir / "second-dst/sub/second.txt"), "contents of second");
  // The copy keeps the source's modification time.
  EXPECT_EQ(ModTime(dir / "second-dst/sub/second.txt"), 1650000000);
  // -1 is what ModTime gives here for a file that was never written.
  EXPECT_EQ(ModTime(dir / "manual-dst/sub/manual.txt"), -1);
  EXPECT_TRUE(runner->LastOutcome(first->guid).Success());
  EXPECT_EQ(runner->LastOutcome(first->guid).sync.files, 1u);
  EXPECT_FALSE(runner->LastOutcome(manual->guid).ran);
  EXPECT_FALSE(runner->IsBusy());
  // The profile's sync member tests false once its run has ended.
  EXPECT_FALSE(first->sync);

  auto documents = reporter.Documents();
  // Two runs give four documents, begin and finished for each, and the first two belong to the
  // same run.
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_NE(documents[0].find("\"status\":\"begin\""), std::string::npos);
  JsonObject finished(documents[1].c_str());
  EXPECT_EQ(finished.Get("/status").AsString(), "finished");
  EXPECT_EQ(finished.Get("/files").AsInt64(), 1);
  EXPECT_EQ(finished.Get("/failed").AsInt64(), 0);
  // The length is the byte count of the one copied file: 17 for "contents of first".
  EXPECT_EQ(finished.Get("/length").AsUInt64(), std::string("contents of first").size());
  EXPECT_EQ(finished.Get("/from").AsString(), "pebblefold");
  EXPECT_EQ(finished.Get("/to").AsString(), "pebblefold");
  // Only the length of elapsed is checked, since its value depends on how long the run took.
  EXPECT_EQ(finished.Get("/elapsed").AsString().size(), 8u);
  EXPECT_EQ(reporter.Ids()[0], "item-7");

  // The runs restarted both timers: nothing is due a moment later.
  runner->SchedulePass();
  EXPECT_TRUE(runner->QueuedIds().empty());
}

TEST_F(Runner, RefusedBeginEndsTheRunBeforeCopyingButStillFinishes) {
  auto profile = LocalProfile("refused", R"({"type":"manual"})");
  runner->AddProfile(profile);
  // With refuse set, the reporter turns down the begin report, and the run is expected to abort
  // before any file is copied.
  reporter.refuse = true;
  runner->QueueRun(profile->guid);
  WaitForRuns(1);
  ASSERT_EQ(window.runsEnded, 1);
  EXPECT_EQ(ModTime(dir / "refused-dst/sub/refused.txt"), -1);
  RunOutcome outcome = runner->LastOutcome(profile->guid);
  // ran and aborted are both true: the run started, then ended early.
  EXPECT_TRUE(outcome.ran);
  EXPECT_TRUE(outcome.aborted);
  EXPECT_FALSE(outcome.Success());
}

TEST_F(Runner, FailedRunStillEndsAndTheQueueMovesOn) {
  auto broken = LocalProfile("broken", R"({"type":"manual"})");
  JsonObject &settings = broken->settings;
  // The destination is pointed at a folder that does not exist, so this run aborts.
  settings["to"].Set("target", (dir / "does-not-exist"));
  auto good = LocalProfile("good", R"({"type":"manual"})");
  runner->AddProfile(broken);
  runner->AddProfile(good);
  runner->QueueRun(broken->guid);
  runner->QueueRun(good->guid);
  WaitForRuns(2);
  ASSERT_EQ(window.runsEnded, 2);
  EXPECT_TRUE(runner->LastOutcome(broken->guid).aborted);
  EXPECT_TRUE(runner->LastOutcome(good->guid).Success());
  auto documents = reporter.Documents();
  int finished = 0;
  // Counts the documents that contain the quoted word. Each of the two runs must send one finished
  // report, the failed one included.
  for (auto &doc : documents) finished += doc.find("\"finished\"") != std::string::npos;
  EXPECT_EQ(finished, 2);
}

TEST_F(Runner, RunWhoseEngineCannotBeMadeStillReportsAndEnds) {
  auto profile = LocalProfile("noguid", R"({"type":"manual"})");
  profile->guid = "not-a-profile-id";  // the history refuses it
  runner->AddProfile(profile);
  runner->QueueRun(profile->guid);
  WaitForRuns(1);
  ASSERT_EQ(window.runsEnded, 1);
  EXPECT_TRUE(runner->LastOutcome(profile->guid).aborted);
  auto documents = reporter.Documents();
  // There is only one document: the run ends without a begin report, yet a finished report with
  // zero files still names the source protocol.
  ASSERT_EQ(documents.size(), 1u);
  JsonObject finished(documents[0].c_str());
  EXPECT_EQ(finished.Get("/status").AsString(), "finished");
  EXPECT_EQ(finished.Get("/files").AsInt64(), 0);
  EXPECT_EQ(finished.Get("/from").AsString(), "pebblefold");
}

TEST_F(Runner, StopSyncEmptiesTheQueueAndStopsTheRun) {
  auto profile = LocalProfile("stopped", R"({"type":"manual"})");
  // The large file sits beside the small one in the first source, giving that run more to copy
  // when StopSync arrives.
  WriteFile(dir / "stopped-src/big.bin", std::string(64 << 20, 'b'));
  auto other = LocalProfile("other", R"({"type":"manual"})");
  runner->AddProfile(profile);
  runner->AddProfile(other);
  runner->QueueRun(profile->guid);
  runner->QueueRun(other->guid);
  // Stop as soon as the first run has an engine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!runner->CurrentEngine() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // StopSync both clears the queue, so "other" never starts, and stops the current run, whose
  // outcome is marked stopped.
  runner->StopSync();
  WaitForRuns(1);
  QCoreApplication::processEvents();
  // There is exactly one end, because the second queued run was dropped rather than started.
  EXPECT_EQ(window.runsEnded, 1);
  EXPECT_TRUE(runner->QueuedIds().empty());
  EXPECT_TRUE(runner->LastOutcome(profile->guid).sync.stopped);
  EXPECT_FALSE(runner->LastOutcome(other->guid).ran);
}

// The owner's hooks see every start (one it refuses is dropped with the ids
// of profiles gone or not for this device), every end while the run is
// still current, and the idle runner once the queue ran dry.
TEST_F(Runner, HooksFollowEachRunAndARunStaysCurrentUntilItsEndIsDone) {
  const char *manual = R"({"type":"manual"})";
  auto refused = LocalProfile("refused", manual);
  auto first = LocalProfile("first", manual);
  auto later = LocalProfile("later", manual);
  auto elsewhere = LocalProfile("elsewhere", manual);
  runner->AddProfile(refused);
  runner->AddProfile(first);
  runner->AddProfile(later);
  // The second argument marks this profile as not for this device.
  runner->AddProfile(elsewhere, true);
  // Maps a profile to a short name for the hook log, and any other profile shows as "?".
  auto name = [&](const std::shared_ptr<_SYNCOBJ> &p) {
    return std::string(p == refused ? "refused" : p == first ? "first" : p == later ? "later" : "?");
  };
  std::vector<std::string> seen;
  RunHooks hooks;
  hooks.starting = [&](const std::shared_ptr<_SYNCOBJ> &p, QObject *&, SyncServices &run) {
    seen.push_back("start " + name(p));
    EXPECT_TRUE(runner->IsBusy());
    EXPECT_EQ(run.status, &reporter);
    // Returning false refuses the start, which drops the "refused" run without copying.
    return p != refused;
  };
  hooks.ending = [&](const std::shared_ptr<_SYNCOBJ> &p, const std::shared_ptr<Sync> &engine) {
    seen.push_back("ending " + name(p));
    EXPECT_TRUE(engine);
    EXPECT_EQ(runner->CurrentRun(), p);
    // Only the first run's end queues another run.
    if (p != first) return;
    // A start asked for meanwhile (a question's event loop) waits for this end.
    runner->QueueRun(later->guid);
    // While the first run is still current, StartNextRun declines and leaves "later" queued. It
    // starts only after the ended hook, as the expected sequence shows.
    EXPECT_FALSE(runner->StartNextRun());
    EXPECT_EQ(runner->QueuedIds(), std::deque<std::string>{later->guid});
  };
  hooks.ended = [&] {
    seen.push_back("ended");
    EXPECT_EQ(runner->CurrentRun(), nullptr);
    // Between a run's end and the next start the runner is still busy. Idle comes only when the
    // queue is empty.
    EXPECT_TRUE(runner->IsBusy());
  };
  hooks.idle = [&] {
    seen.push_back("idle");
    EXPECT_FALSE(runner->IsBusy());
  };
  runner->SetHooks(hooks);
  // Of the four ids, the unknown one and the one not for this device are dropped. The starting
  // hook turns "refused" away, so only "first" runs from this list.
  ASSERT_TRUE(runner->QueueRuns({refused->guid, "no-such-profile", elsewhere->guid, first->guid}));
  WaitForRuns(2);
  ASSERT_EQ(window.runsEnded, 2);
  // runsStarted counts only starts that StartNextRun accepted: first and later, not refused.
  EXPECT_EQ(window.runsStarted, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"start refused", "start first", "ending first", "ended",
                                            "start later", "ending later", "ended", "idle"}));
  EXPECT_EQ(ReadFile(dir / "first-dst/sub/first.txt"), "contents of first");
  EXPECT_EQ(ReadFile(dir / "later-dst/sub/later.txt"), "contents of later");
  EXPECT_EQ(ModTime(dir / "refused-dst/sub/refused.txt"), -1);
  EXPECT_EQ(ModTime(dir / "elsewhere-dst/sub/elsewhere.txt"), -1);
  EXPECT_FALSE(runner->LastOutcome(refused->guid).ran);
  EXPECT_FALSE(runner->IsBusy());
}

}  // namespace
