#pragma once
// MossleafAuth: the sign-in to the user's account on the maker's account
// server. The account site's sign-in page is shown in the browser window;
// the site ends by sending the window to "mossleaf://localhost:<port>/?..."
// with "token" (and "tarvok_session") and the sign-in's "state", which the
// browser hands to the redirect listener. There is no code exchange.
#include "oauth2/oauth2_impl.h"

class MossleafAuth : public OAuth2Impl {
 public:
  explicit MossleafAuth(const char *name);

  // Confirms a remembered sign-in: the token the caller stored with
  // SetResult stays as it is; true.
  bool Refresh() override;
  bool Authorize(IAuthCallback_V1 *callback) override;
  ~MossleafAuth() override;

 private:
  void KvAuthWorker(IAuthCallback_V1 *callback);
};
