#pragma once
// The peers of every fennick test in this program, started once: the fake
// account site with the OAuth provider mounted on it (for the one sign-in
// through the headless browser) and the fake drive that takes only that
// provider's current tokens. QF_CLOUD_ENDPOINTS points the plug-in at the
// fake and QF_FENNICK_WAIT_SCALE=0 makes the library's waits instant.
#include <string>

#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakefennick/fake_fennick.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/fakeprovider/provider_token_auth.h"

struct FennickPeers {
  FakeAccountServer account;
  FakeAccountSite site{account};
  FakeOAuthProvider provider{account.Http()};
  FakeFennick drive{provider};
  ProviderTokenAuth tokens{provider};

  FennickPeers();
};

// The program's peers (made at first use).
FennickPeers &Peers();

// The plug-in library under test.
std::string FennickLibrary();
