/*
 * Runs one OAuth2Impl sign-in against the fake provider and returns the sign-in object's saved
 * state. The environment is set first, then the sign-in object is given the provider's URLs and
 * client arguments. Authorize starts the sign-in, and the caller blocks on the Callback's
 * condition variable until OnAuthResult stores an error code on another thread or 60 seconds pass.
 */
#include "tests/kit/fakeprovider/headless_sign_in.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "oauth2/oauth2_impl.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

namespace {

struct Callback final : IAuthCallback_V2 {
  std::mutex mutex;
  std::condition_variable done;
  // -1 means "no answer yet": the wait predicate tests for it, and on a timeout the outcome stays
  // -1.
  int result = -1;
  void OnAuthResult(int error) override {
    std::lock_guard<std::mutex> lock(mutex);
    result = error;
    done.notify_all();
  }
  int GetParentWindow() override { return 0; }
  int GetBrowserFlags() override { return 289; }
};

}  // namespace

std::string SignInHeadless(FakeOAuthProvider &provider, const std::string &siteUrl,
                           const std::string &type, int *result) {
  setenv("QF_BROWSER", "headless", 1);
  setenv("QF_ACCOUNT_SITE", siteUrl.c_str(), 1);
  Callback callback;
  OAuth2Impl *auth = new OAuth2Impl("");
  auth->SetURL(1, provider.AuthorizeUrl().c_str());
  auth->SetURL(2, provider.TokenUrl().c_str());
  auth->SetArg("client_id", provider.ClientId().c_str());
  auth->SetArg("client_secret", provider.ClientSecret().c_str());
  auth->SetArg("type", type.c_str());
  auth->SetArg("app", "Quillfern");
  int outcome = -1;
  if (auth->Authorize(&callback)) {
    std::unique_lock<std::mutex> lock(callback.mutex);
    // The predicate also covers a result stored before the wait begins, and spurious wakeups.
    callback.done.wait_for(lock, std::chrono::seconds(60), [&] { return callback.result != -1; });
    outcome = callback.result;
  }
  // Saved state is read only on success (code 0), before Release gives up the object.
  const std::string saved = outcome == 0 ? auth->Save() : std::string();
  auth->Release();
  unsetenv("QF_ACCOUNT_SITE");
  if (result) *result = outcome;
  return saved;
}
