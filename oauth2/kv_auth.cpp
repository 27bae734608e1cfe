/*
 * Signs the user in by loading the account site's authorize address, built from the stored URL and
 * query pairs, into the browser window, then waiting on a worker until a redirect arrives or the
 * window closes. The worker takes its result from whether a "token" reached results_, and it stops
 * the listener before it reports.
 */
#include "oauth2/kv_auth.h"

#include "common/aerror.h"
#include "common/write_log.h"
#include "oauth2/library_log.h"
#include "oauth2/oauth_curl.h"
#include "platform/browser/account_scheme.h"

MossleafAuth::MossleafAuth(const char *name) : OAuth2Impl(name) {}

MossleafAuth::~MossleafAuth() { EndSignIn(); }

bool MossleafAuth::Refresh() { return true; }

bool MossleafAuth::Authorize(IAuthCallback_V1 *callback) {
  try {
    if (!BeginOnce(callback)) return false;
    {
      // Old results would end the wait at once.
      std::lock_guard<std::mutex> lock(resultsLock_);
      results_.clear();
    }
    EnsureState();
    if (!OpenRedirectListener(kAccountScheme)) return false;
    std::string address = UrlOr("auth", "authorize");
    // The query is appended only when there are pairs, so a bare address gets no trailing "?".
    if (!args_.empty() || !cargs_.empty()) {
      KvOAuthCURL escaper;
      address += "?" + QueryPairs(escaper);
    }
    return ShowAndWait(
        callback,
        [&](IBrowser_V2 &browser) {
          browser.LoadUrl(address.c_str());
          browser.Show();
        },
        [this, callback] { KvAuthWorker(callback); });
  } catch (...) {
    StopRedirectListener();
    return false;
  }
}

void MossleafAuth::KvAuthWorker(IAuthCallback_V1 *callback) {
  browser_->RunUntil(IsAuthorizedThunk, this);
  int result = AUTH_CANCEL;  // the window closed before any redirect
  if (IsAuthorized()) {
    WriteLog(OAuth2Log(), LOG_MESSAGE, "[AUTH      ] User authorized");
    browser_->Close();
    std::lock_guard<std::mutex> lock(resultsLock_);
    // A redirect that carries no "token" counts as a failed sign-in, not as a cancel.
    result = results_.count("token") ? SUCCESS : AUTH_FAILED;
  }
  StopRedirectListener();
  WriteLog(OAuth2Log(), LOG_MESSAGE, "[AUTH      ] Authorization completed with %s",
           ErrorCodeName(result));
  Report(callback, result);
}
