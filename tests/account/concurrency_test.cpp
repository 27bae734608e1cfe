/*
 * Checks that KvCore can be used from several threads at once: one thread keeps switching token
 * and session while four others report status and read the device id. Afterwards each recorded
 * status request must carry one of the two whole tokens, all 40 reports must have arrived, and the
 * requests that carried a device id all carry the same one.
 */
#include <atomic>
#include <set>
#include <thread>

#include "tests/account/account_fixture.h"

namespace {

using Call = FakeAccountServer::Call;

class ConcurrencyTest : public AccountFixture {};

// Sign-in and sign-out change the token while run threads report; every
// request carries one whole token or none, never a torn one.
TEST_F(ConcurrencyTest, TokenChangesWhileOtherThreadsReport) {
  // Registers the second token with the fake server, so reports made under either one can succeed.
  server.AddToken("second-token");
  core.SetToken("test-token");
  // A fixed serial lets the id be built without an installation-id request.
  core.SetDiskSerialProvider([] { return std::string("WD-9"); });
  const std::string id = std::to_string(server.AddItem("g", "{}"));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      core.SetToken(i % 2 ? "second-token" : "test-token");
      core.SetSession(i % 2 ? "session-b" : "session-a");
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> reporters;
  for (int t = 0; t < 4; ++t)
    reporters.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        JsonObject status;
        status.Set("status", "syncing");
        EXPECT_TRUE(core.UpdateStatus(id, status));
        EXPECT_FALSE(core.GetDeviceId().empty());
      }
    });
  for (std::thread &t : reporters) t.join();
  stop = true;
  writer.join();

  std::set<std::string> devices;
  for (const FakeRequest &request : server.Requests(Call::UpdateStatus)) {
    const std::string auth = request.Header("Authorization");
    EXPECT_TRUE(auth == "Token test-token" || auth == "Token second-token") << auth;
    devices.insert(request.Header("Tarvok-Device-ID"));
  }
  // Four reporters times 10 reports each gives 40.
  EXPECT_EQ(server.StatusReports().size(), 40u);
  // Requests without the device header give an empty string, which is dropped before counting.
  devices.erase("");
  EXPECT_EQ(devices.size(), 1u) << "one device id, computed once";
}

}  // namespace
