// The status reports of a run reach the account server through the real
// account client: "begin", the 60th progress report as "syncing", and
// "finished"; a server that refuses a progress report stops the run.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/kv_core.h"
#include "core/engine/status_reporter.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/fakeaccount/fake_account_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/scheduler/runner_window.h"

namespace {

// Each test gets a fresh fake account server, a real KvCore aimed at it with a test token, and a
// runner whose status reports go through StatusReporterOf<KvCore>. Every report therefore travels
// the client's own request path to the fake server.
class AccountStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    pebblefold = LoadPebblefold(registry, &log);
    ASSERT_NE(pebblefold, nullptr);
    core.SetBaseUrl(server.BaseUrl().c_str());
    core.SetToken("test-token");
    // Errors from the account client go to the test window.
    core.SetErrorReceiver(&window);
    services.log = &log;
    services.status = &reporter;
    runner = std::make_unique<SyncRunner>(&window, services);
    window.runner = runner.get();
    MakeFolder(dir / "src");
    MakeFolder(dir / "dst");
    // 48 << 20 is 50,331,648 bytes, and the finished report must carry exactly this length.
    WriteFile(dir / "src/big.bin", std::string(48 << 20, 'q'));
    profile = MakeProfile(pebblefold, pebblefold,
                          "{\"name\":\"status\",\"from\":" + SideJson("pebblefold", dir / "src") +
                              ",\"to\":" + SideJson("pebblefold", dir / "dst") +
                              ",\"time\":{\"type\":\"manual\"}}");
    // The profile's id is the server's item id written in decimal, which is what the first
    // report's itemId is compared against.
    profile->id = std::to_string(server.AddItem(profile->guid, "{}"));
    runner->AddProfile(profile);
  }
  void TearDown() override { runner->Quit(); }

  // Runs the profile, calling ReportStatus `calls` times as the window's
  // timer would: once the run-started event has arrived.
  void RunWithReports(int calls) {
    runner->QueueRun(profile->guid);
    int made = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The 60-second deadline keeps a run that never ends from hanging the test; the assert below
    // then fails.
    while (window.runsEnded < 1 && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // Reports are made only after the run-started event has arrived and the runner has an
      // engine. Until then the loop keeps pumping events, and once both hold, all remaining calls
      // are made in one burst.
      if (made < calls && window.runStarted > 0) {
        if (auto engine = runner->CurrentEngine()) {
          window.SetEngine(engine);
          for (; made < calls; ++made) engine->ReportStatus();
        }
      }
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(window.runsEnded, 1);
  }

  std::vector<std::string> Statuses() {
    std::vector<std::string> statuses;
    for (auto &report : server.StatusReports()) {
      JsonObject doc(report.status.c_str());
      // Each report body is parsed as JSON, and only its "/status" value is kept, in the server's
      // order.
      statuses.push_back(doc.Get("/status").AsString());
    }
    return statuses;
  }

  MemoryLogger log;
  FakeAccountServer server;
  KvCore core{"Quillfern"};
  StatusReporterOf<KvCore> reporter{&core};
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  SyncServices services;
  TempDir dir;
  RunnerWindow window;
  std::unique_ptr<SyncRunner> runner;
  std::shared_ptr<_SYNCOBJ> profile;
};

TEST_F(AccountStatus, BeginSixtiethSyncingAndFinishedReachTheServer) {
  RunWithReports(60);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"begin", "syncing", "finished"}));
  auto reports = server.StatusReports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(std::to_string(reports[0].itemId), profile->id);
  JsonObject finished(reports[2].status.c_str());
  // One file was copied, and its full size is the reported length.
  EXPECT_EQ(finished.Get("/files").AsInt64(), 1);
  EXPECT_EQ(finished.Get("/length").AsUInt64(), 48u << 20);
  EXPECT_EQ(finished.Get("/from").AsString(), "pebblefold");
  EXPECT_TRUE(runner->LastOutcome(profile->guid).Success());
}

TEST_F(AccountStatus, RefusedProgressReportStopsTheRun) {
  server.Fail(FakeAccountServer::Call::UpdateStatus, FakeAccountServer::Failure::WithStatus(403),
              1, 1);  // "begin" goes through, the first "syncing" is refused
  // With "syncing" refused, the runner asks the window to stop exactly once and the outcome is
  // marked stopped. The refused report is absent from the server's list, while "finished" still
  // arrives.
  RunWithReports(60);
  EXPECT_EQ(window.stopCalls, 1);
  EXPECT_TRUE(runner->LastOutcome(profile->guid).sync.stopped);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"begin", "finished"}));
}

}  // namespace
