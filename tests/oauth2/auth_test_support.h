#pragma once
// What the authorisation tests share: a callback that records OnAuthResult,
// the sign-in objects held as the program holds them, and the fake peers of a
// storage sign-in (account server with its site pages and an OAuth 2.0
// provider mounted on it), with the library's log in memory.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/auth.h"
#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/memory_logger.h"

class RecordingCallback : public IAuthCallback_V2 {
 public:
  void OnAuthResult(int error) override;
  int GetParentWindow() override { return 0; }
  int GetBrowserFlags() override { return 289; }
  // The first result; -1 when none came within a generous safety bound.
  int Wait();
  int Calls() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<int> results_;
};

// Released through Release, as the program's shared pointers do.
template <typename T>
struct ReleaseDeleter {
  void operator()(T *object) const { object->Release(); }
};
template <typename T>
using Held = std::unique_ptr<T, ReleaseDeleter<T>>;
template <typename T, typename... A>
Held<T> Make(A &&...args) {
  return Held<T>(new T(std::forward<A>(args)...));
}

// GetResult as text; "<absent>" for 7006, "<small>" for 3.
std::string Result(IOAuth2_V2 &auth, const char *name);

// A free port P on 127.0.0.1 whose neighbour P+1 is free too.
int FreePortPair();
// Holds a listening socket on 127.0.0.1:port for its life.
class PortBlocker {
 public:
  explicit PortBlocker(int port);
  ~PortBlocker();
  bool Holding() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The peers of a storage sign-in; QF_ACCOUNT_SITE points at the fake site and
// the library logs into `log` (DEBUG included, so the trace is on).
class SignInPeers : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An OAuth 2.0 object wired to the provider as the add-sync dialog would.
  void Configure(IOAuth2_V2 &auth);
  // A new object so wired, whose sign-in has started (reporting to callback).
  Held<class OAuth2Impl> Started(RecordingCallback &callback);

  FakeAccountServer account;
  FakeAccountSite site{account};
  FakeOAuthProvider provider{account.Http()};
  MemoryLogger log{0x1F};
};
