// "Is it due": the schedule table with a fake clock, the queueing after
// sign-in, and a scheduler pass over a profile table.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "core/events/posted_events.h"
#include "core/plugins/protocol_registry.h"
#include "core/runner/schedule.h"
#include "core/runner/sync_runner.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/kit/memory_logger.h"
#include "tests/scheduler/fake_clock.h"

namespace {

// One row of the schedule table: the "time" JSON, the milliseconds value given to CheckSchedule,
// the local minute and the expected verdict.
struct DueCase {
  const char *time;   // the "/time" member, or "" for none
  int64_t elapsedMs;
  int minute;
  ScheduleCheck expected;
};

class ScheduleTable : public ::testing::TestWithParam<DueCase> {};

TEST_P(ScheduleTable, IsItDue) {
  const DueCase &c = GetParam();
  // The time member is spliced in as raw JSON, so rows can test non-object and malformed values.
  // An empty time leaves the member out.
  std::string text = std::string("{\"name\":\"p\"") + (*c.time ? ",\"time\":" : "") + c.time + "}";
  JsonObject settings(text.c_str());
  std::string why;
  // On a mismatch the row's inputs and CheckSchedule's stated reason are printed.
  EXPECT_EQ(CheckSchedule(settings, c.elapsedMs, c.minute, &why), c.expected)
      << c.time << " at " << c.elapsedMs << " ms, minute " << c.minute << " (" << why << ")";
}

// kDay is 86,400,000 ms. The LL literal keeps the product, and multiples such as 10 * kDay, in
// 64-bit arithmetic.
constexpr int64_t kDay = 24LL * 3600 * 1000;

// Read against each other, the rows show these rules. Auto is due only strictly past 900000 ms,
// and an unknown type string behaves like auto. Manual is never due. An hour schedule needs minute
// 0 and more than 60000 ms, so three days at minute 1 is not due. A minute schedule of N needs
// more than N × 60000 ms (5 gives 300000). An interval of "0", or one that is not a number, is due
// after 1 ms. A missing time, a non-object, a non-string type and customized schedules lacking
// detect_type or detect_interval are all Invalid.
INSTANTIATE_TEST_SUITE_P(
    Table, ScheduleTable,
    ::testing::Values(
        DueCase{R"({"type":"auto"})", 900000, 30, ScheduleCheck::NotDue},
        DueCase{R"({"type":"auto"})", 900001, 30, ScheduleCheck::Due},
        DueCase{R"({"type":"something"})", 900001, 30, ScheduleCheck::Due},
        DueCase{R"({"type":"manual"})", 10 * kDay, 0, ScheduleCheck::NotDue},
        DueCase{R"({"type":"customized","detect_type":"hour"})", 60001, 0, ScheduleCheck::Due},
        DueCase{R"({"type":"customized","detect_type":"hour"})", 60000, 0, ScheduleCheck::NotDue},
        DueCase{R"({"type":"customized","detect_type":"hour"})", 3 * kDay, 1, ScheduleCheck::NotDue},
        DueCase{R"({"type":"customized","detect_type":"min","detect_interval":"5"})", 300000, 7, ScheduleCheck::NotDue},
        DueCase{R"({"type":"customized","detect_type":"min","detect_interval":"5"})", 300001, 7, ScheduleCheck::Due},
        // Intervals beyond 24 hours (and beyond 32-bit milliseconds) work.
        DueCase{R"({"type":"customized","detect_type":"min","detect_interval":"2880"})", 2 * kDay, 7, ScheduleCheck::NotDue},
        DueCase{R"({"type":"customized","detect_type":"min","detect_interval":"2880"})", 2 * kDay + 1, 7, ScheduleCheck::Due},
        DueCase{R"({"type":"customized","detect_type":"min","detect_interval":"0"})", 1, 7, ScheduleCheck::Due},
        DueCase{R"({"type":"customized","detect_type":"min","detect_interval":"soon"})", 1, 7, ScheduleCheck::Due},
        // Missing or malformed schedules are skipped, never thrown.
        DueCase{"", 10 * kDay, 0, ScheduleCheck::Invalid},
        DueCase{R"("auto")", 10 * kDay, 0, ScheduleCheck::Invalid},
        DueCase{R"({"type":7})", 10 * kDay, 0, ScheduleCheck::Invalid},
        DueCase{R"({"type":"customized"})", 10 * kDay, 0, ScheduleCheck::Invalid},
        DueCase{R"({"type":"customized","detect_type":"min"})", 10 * kDay, 0, ScheduleCheck::Invalid}));

TEST(QueueAtSignIn, AutoAndEveryNMinutesOnly) {
  EXPECT_TRUE(QueuedAtSignIn(JsonObject(R"({"time":{"type":"auto"}})")));
  // A minute schedule is queued at sign-in even without an interval.
  EXPECT_TRUE(QueuedAtSignIn(JsonObject(R"({"time":{"type":"customized","detect_type":"min"}})")));
  EXPECT_FALSE(QueuedAtSignIn(JsonObject(R"({"time":{"type":"customized","detect_type":"hour"}})")));
  EXPECT_FALSE(QueuedAtSignIn(JsonObject(R"({"time":{"type":"manual"}})")));
  EXPECT_FALSE(QueuedAtSignIn(JsonObject(R"({"name":"no time"})")));
}

// A receiver that only counts the start-next events.
class CountingWindow : public QObject {
 public:
  // Swallows start-next events and counts them, never calling the runner, so queued ids stay in
  // the queue for the test to read.
  bool event(QEvent *e) override {
    if (SyncStartNextEvent::Is(e)) {
      ++startNext;
      return true;
    }
    return QObject::event(e);
  }
  int startNext = 0;
};

// A runner with no engines or plug-ins: only the queue and the posted start-next events are
// checked.
class SchedulerPass : public ::testing::Test {
 protected:
  // Each profile gets a fresh guid and the given time member, and notForThisDevice is handed to
  // AddProfile.
  std::shared_ptr<_SYNCOBJ> Add(const char *time, bool notForThisDevice = false) {
    auto profile = std::make_shared<_SYNCOBJ>(
        NewGuid(), "id", JsonObject((std::string("{\"time\":") + time + "}").c_str()));
    runner.AddProfile(profile, notForThisDevice);
    return profile;
  }
  MemoryLogger log;
  FakeClock clock;
  CountingWindow window;
  SyncServices services{&log};
  // Members are built in declaration order, so the log, clock, window and services exist before
  // the runner that takes their addresses.
  SyncRunner runner{&window, services, &clock};
};

TEST_F(SchedulerPass, QueuesDueProfilesOnlyWhenIdleAndNothingIsQueued) {
  auto autoProfile = Add(R"({"type":"auto"})");
  auto otherDevice = Add(R"({"type":"auto"})", true);
  auto manual = Add(R"({"type":"manual"})");
  auto broken = Add(R"("garbage")");
  // 900000 ms past the start is exactly the auto threshold and not yet due; one more millisecond
  // makes it due.
  clock.now += 900000;
  runner.SchedulePass();
  EXPECT_TRUE(runner.QueuedIds().empty());
  clock.now += 1;
  runner.SchedulePass();
  // Only the auto profile is queued. The other-device, manual and malformed profiles are passed
  // over.
  ASSERT_EQ(runner.QueuedIds(), std::deque<std::string>{autoProfile->guid});
  // The queueing posted one start-next event, which is delivered here.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.startNext, 1);
  // While ids are queued a pass adds nothing.
  runner.SchedulePass();
  EXPECT_EQ(runner.QueuedIds().size(), 1u);
  // Three passes ran, yet the malformed schedule's skip is logged only once.
  EXPECT_EQ(log.Count("Schedule of " + broken->guid + " skipped"), 1u);
}

TEST_F(SchedulerPass, SignInQueuesAutoAndMinuteProfilesAndAlwaysPosts) {
  // Even with no profiles, queueing startup runs posts a start-next event.
  runner.QueueStartupRuns();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.startNext, 1);
  auto a = Add(R"({"type":"auto"})");
  auto m = Add(R"({"type":"customized","detect_type":"min","detect_interval":"5"})");
  Add(R"({"type":"customized","detect_type":"hour"})");
  Add(R"({"type":"manual"})");
  Add(R"({"type":"auto"})", true);
  runner.QueueStartupRuns();
  // Only auto and minute schedules for this device are queued, in the order they were added.
  EXPECT_EQ(runner.QueuedIds(), (std::deque<std::string>{a->guid, m->guid}));
}

TEST_F(SchedulerPass, SyncNowQueuesOnlyWhileNothingWaits) {
  auto a = Add(R"({"type":"manual"})");
  auto b = Add(R"({"type":"manual"})");
  EXPECT_TRUE(runner.QueueRuns({a->guid, b->guid}));
  // This returns false because ids are already waiting, so b is not queued a second time.
  EXPECT_FALSE(runner.QueueRuns({b->guid}));
  QCoreApplication::processEvents();
  EXPECT_EQ(runner.QueuedIds(), (std::deque<std::string>{a->guid, b->guid}));
  // Both ids came from one call, which posted one event.
  EXPECT_EQ(window.startNext, 1);
}

// Whether a profile may run here can change after it was added (its row is
// checked again): the scheduler and a direct start follow the latest word,
// and a refused start leaves the runner idle.
TEST_F(SchedulerPass, NotForThisDeviceFollowsTheLatestCheck) {
  auto profile = Add(R"({"type":"auto"})");
  runner.SetNotForThisDevice(profile->guid, true);
  clock.now += 900001;
  runner.SchedulePass();
  EXPECT_TRUE(runner.QueuedIds().empty());
  // Neither an excluded profile nor an unknown id starts, and the runner stays idle.
  EXPECT_FALSE(runner.StartRun(profile->guid));
  EXPECT_FALSE(runner.StartRun("no-such-profile"));
  EXPECT_FALSE(runner.IsBusy());
  runner.SetNotForThisDevice(profile->guid, false);
  // Clearing the mark lets the next pass queue the profile, since the clock is still past the auto
  // threshold.
  runner.SchedulePass();
  EXPECT_EQ(runner.QueuedIds(), std::deque<std::string>{profile->guid});
}

TEST_F(SchedulerPass, SchedulerThreadSurvivesMalformedProfilesAndQuitsQuickly) {
  // A null time and an array type are malformed, and the scheduler thread must skip them and keep
  // going.
  Add(R"(null)");
  Add(R"({"type":["auto"]})");
  auto good = Add(R"({"type":"customized","detect_type":"min","detect_interval":"0"})");
  // With interval "0", the good profile is due after 1 ms.
  clock.now += 1;
  runner.StartScheduler();
  // Polls for up to 300 × 10 ms = 3 s for the scheduler thread to queue the good profile.
  for (int i = 0; i < 300 && runner.QueuedIds().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runner.QueuedIds(), std::deque<std::string>{good->guid});
  const auto began = std::chrono::steady_clock::now();
  runner.Quit();
  // Quit must end the scheduler thread within 1.5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
}

}  // namespace
