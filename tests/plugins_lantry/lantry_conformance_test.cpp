// liblantry.so through the shared conformance suite, against the fake service.
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/signin/sign_in.h"
#include "tests/plugins_lantry/lantry_world.h"

namespace {

// The lambda builds the options the shared suite runs with, using the fake service's state and a
// token from its provider; registration happens while the namespace-scope constant kConformance is
// initialised.
const bool kConformance = RegisterPluginConformance("Lantry", [] {
  LantryPeers &peers = Peers();
  peers.service.Apply();
  ConformanceOptions o;
  o.soPath = LantryLibrary();
  o.identity = "lantry.dll_1.0.5.0";
  o.protocolId = "lantry";
  o.authJson = TokenSignIn(peers.provider);
  o.rootId = "/";
  o.writableFolder = "/";
  o.missingId = "/qfconf-no-such-item";
  o.refuseTokens = RefusingTokensOf(peers.service);
  return o;
});

}  // namespace
