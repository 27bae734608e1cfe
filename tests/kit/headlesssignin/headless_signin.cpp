/*
 * Runs one OAuth 2.0 sign-in against the fake provider and returns the authorisation object's
 * saved state. Environment variables pick the headless browser and the account site, and the
 * object gets the provider's URLs and client arguments. After Authorize starts the sign-in, the
 * calling thread waits on the callback's condition variable until OnAuthResult stores a result or
 * 60 seconds pass.
 */
#include "tests/kit/headlesssignin/headless_signin.h"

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
  // -1 means no result yet, and the wait below ends on any other value.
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
                           const std::string &type, std::string *error) {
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
  std::string saved;
  if (!auth->Authorize(&callback)) {
    if (error) *error = "Authorize did not start";
  } else {
    std::unique_lock<std::mutex> lock(callback.mutex);
    // On timeout the result stays -1 and is reported as "sign-in result -1"; only 0 leads to Save.
    callback.done.wait_for(lock, std::chrono::seconds(60), [&] { return callback.result != -1; });
    if (callback.result == 0)
      saved = auth->Save();
    else if (error)
      *error = "sign-in result " + std::to_string(callback.result);
  }
  auth->Release();  // waits for the library's threads
  unsetenv("QF_ACCOUNT_SITE");
  return saved;
}
