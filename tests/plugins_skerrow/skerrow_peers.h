#pragma once
// The peers of every skerrow test in this program, started once: the fake
// account site with the OAuth provider mounted on it (for the sign-ins
// through the headless browser) and the fake drive that takes only that
// provider's current tokens. QF_CLOUD_ENDPOINTS points both libraries at the
// fake; QF_SKERROW_WAIT_SCALE=0 makes the loaded libraries' waits instant.
#include <string>

#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"
#include "tests/kit/fakeprovider/provider_token_auth.h"
#include "tests/kit/fakeskerrow/fake_skerrow.h"

struct SkerrowPeers {
  FakeAccountServer account;
  FakeAccountSite site{account};
  FakeOAuthProvider provider{account.Http()};
  FakeSkerrow drive{provider};
  ProviderTokenAuth tokens{provider};

  SkerrowPeers();
};

// The program's peers (made at first use).
SkerrowPeers &Peers();

// The plug-in libraries under test.
std::string SkerrowLibrary();
std::string SkerrowBizLibrary();
