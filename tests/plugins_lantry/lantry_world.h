#pragma once
// The peers of every lantry test in this program, started once: the fake
// account site with the OAuth provider mounted on it (for the one sign-in
// through the headless browser) and the fake service that takes only that
// provider's current tokens; QF_CLOUD_ENDPOINTS points the plug-in at it.
// LantryObject drives a Lantry directly with its log in memory.
#include <gtest/gtest.h>

#include <string>

#include "plugins/lantry/lantry.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakelantry/fake_lantry.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/memory_logger.h"

struct LantryPeers {
  FakeAccountServer account;
  FakeAccountSite site{account};
  FakeOAuthProvider provider{account.Http()};
  FakeLantry service{provider};

  LantryPeers() { service.Apply(); }
};

LantryPeers &Peers();
std::string LantryLibrary();

class LantryObject : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new object connected with a fresh token: null (and a failure) when
  // Connect fails.
  Lantry *Connected();
  // Requests to the API or content host whose path begins with prefix.
  std::vector<FakeRequest> ApiRequests(const std::string &method, const std::string &prefix);
  std::vector<FakeRequest> ContentRequests(const std::string &method, const std::string &prefix);
  size_t RequestCount();
  void ClearRequests();

  LantryPeers &peers = Peers();
  FakeLantry &service = peers.service;
  RecordingManager manager;
  MemoryLogger log;
  Lantry *object = nullptr;
};
