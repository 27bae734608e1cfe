#pragma once
// The peers of every pellmoor test in this program, started once: the fake
// account site with the OAuth provider mounted on it (for the one sign-in
// through the headless browser) and the fake drive that takes only that
// provider's current tokens, its metadata and content URLs each on a port of
// its own and its storage on another host. QF_CLOUD_ENDPOINTS points the plug-in at the
// fake and QF_PELLMOOR_WAIT_SCALE=0 makes the library's back-offs instant.
#include <memory>
#include <string>

#include "contract/protocol.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeaccount/fake_account_site.h"
#include "tests/kit/fakepellmoor/fake_pellmoor.h"
#include "tests/kit/fakeprovider/provider_token_auth.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

struct PellmoorPeers {
  FakeAccountServer account;
  FakeAccountSite site{account};
  FakeOAuthProvider provider{account.Http()};
  FakePellmoor drive{provider, FakePellmoor::Layout::OwnPorts};
  ProviderTokenAuth tokens{provider};

  PellmoorPeers();
};

// The program's peers (made at first use).
PellmoorPeers &Peers();

// The plug-in library under test.
std::string PellmoorLibrary();
