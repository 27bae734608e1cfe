#pragma once
// A KvCore wired to a fresh fake account server, a test receiver of the
// server error box, a memory logger and sandboxed settings.
#include <gtest/gtest.h>

#include "account/kv_core.h"
#include "common/aerror.h"
#include "tests/account/error_receiver.h"
#include "tests/account/settings_sandbox.h"
#include "tests/kit/fakeaccount/fake_account_server.h"
#include "tests/kit/memory_logger.h"

class AccountFixture : public ::testing::Test {
 protected:
  AccountFixture() : core("Quillfern") { Wire(core); }

  void Wire(KvCore &client) {
    client.SetBaseUrl(server.BaseUrl().c_str());
    client.SetErrorReceiver(&receiver);
    client.SetLogger(&log);
    client.SetLocaleProvider([] { return std::string("de"); });
  }
  void SignIn() {
    core.SetToken("test-token");
    core.SetSession("S-1");
  }
  // The messages the error box received once the queued calls have run.
  QStringList Shown() {
    receiver.Deliver();
    return receiver.messages;
  }

  SettingsSandbox settings;
  FakeAccountServer server;
  ErrorReceiver receiver;
  MemoryLogger log;
  KvCore core;
};

// Runs the expression and gives the AERROR it threw; SUCCESS when none.
template <typename F>
int ThrownCode(F f) {
  try {
    f();
  } catch (AERROR code) {
    return code;
  }
  return SUCCESS;
}
