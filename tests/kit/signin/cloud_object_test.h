#pragma once
// What the tests of a cloud plug-in that takes its token as given share: the
// peers of the test program, started once (the fake account site with the
// OAuth provider mounted on it, for the one sign-in through the headless
// browser, and the fake service that takes only that provider's current
// tokens, pointed at by QF_CLOUD_ENDPOINTS), and a fixture that drives the
// plug-in's object directly with its log in memory.
//
//   using LantryPeers = CloudPeers<FakeLantry>;
//   class LantryObject : public CloudObjectTest<Lantry, FakeLantry> {};
//
// The service class has a constructor from FakeOAuthProvider &, Apply(),
// ClearScripts() and Servers() (its fake HTTP servers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "tests/kit/program_peers.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/headlesssignin/headless_signin.h"
#include "tests/kit/signin/sign_in.h"

template <typename Service>
struct CloudPeers {
  FakeAccountServer account;
  FakeAccountSite site{account};
  FakeOAuthProvider provider{account.Http()};
  Service service{provider};

  CloudPeers() { service.Apply(); }
  // The program's peers (made at first use, stopped after the last test).
  static CloudPeers &Get() { return ProgramPeers<CloudPeers>::Get(); }
};

// Requests of `method` ("*" any) whose path begins with prefix.
std::vector<FakeRequest> RequestsMatching(const FakeHttpServer &server, const std::string &method,
                                          const std::string &prefix);

template <typename Object, typename Service>
class CloudObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.Apply();
    SetFrameLogger(&log);
    service.ClearScripts();
    ClearRequests();
  }
  void TearDown() override {
    if (object) object->Release();
    object = nullptr;
    service.ClearScripts();
    SetFrameLogger(nullptr);
  }

  // A new object connected with a fresh token (and the client id): null (and
  // a failure) when Connect fails.
  Object *Connected(bool withClientId = true) {
    Object *made = new Object(&manager);
    const std::string signin = TokenSignIn(peers.provider, withClientId);
    const int rc = made->Connect(nullptr, signin.c_str());
    if (rc != 0) {
      ADD_FAILURE() << "Connect gave " << rc << "\n" << log.Text();
      made->Release();
      return nullptr;
    }
    if (object) object->Release();
    object = made;
    return made;
  }
  size_t RequestCount() {
    size_t n = 0;
    for (FakeHttpServer *server : service.Servers()) n += server->RequestCount();
    return n;
  }
  void ClearRequests() {
    for (FakeHttpServer *server : service.Servers()) server->ClearRequests();
  }

  CloudPeers<Service> &peers = CloudPeers<Service>::Get();
  Service &service = peers.service;
  RecordingManager manager;
  MemoryLogger log;
  Object *object = nullptr;
};
