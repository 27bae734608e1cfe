// Both libraries through the shared conformance suite, against the fake drive.
#include "plugins/skerrow/skerrow_hosts.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_skerrow/skerrow_peers.h"

namespace {

// Common fills the options both editions share: the fake token service as the host's auth, a
// sign-in text naming a client id, the fake drive's root as the writable folder, an id that names
// no item, and the tokens that make the drive refuse.
ConformanceOptions Common(SkerrowPeers &peers) {
  ConformanceOptions o;
  o.auth = &peers.tokens;
  o.authJson = "{\"args\":{\"client_id\":\"fake-client\"}}";
  o.writableFolder = peers.drive.RootId();
  o.missingId = "I0X0-missing";
  o.refuseTokens = RefusingTokensOf(peers.drive);
  return o;
}

// The business registration first narrows the discovery answer to the one business entry and lists
// from "root", while the personal one lists from the drive's own root id; each registration runs
// while the namespace-scope bool is initialised.
const bool kBusiness = RegisterPluginConformance("SkerrowBiz", [] {
  SkerrowPeers &peers = Peers();
  peers.drive.SetDiscovery({peers.drive.BusinessEntry()});
  ConformanceOptions o = Common(peers);
  o.soPath = SkerrowBizLibrary();
  o.identity = kSkerrowBizIdentity;
  o.protocolId = "skerrow4b";
  o.rootId = "root";
  return o;
});

const bool kPersonal = RegisterPluginConformance("Skerrow", [] {
  SkerrowPeers &peers = Peers();
  ConformanceOptions o = Common(peers);
  o.soPath = SkerrowLibrary();
  o.identity = kSkerrowIdentity;
  o.protocolId = "skydrive;skerrow";
  o.rootId = peers.drive.RootId();
  return o;
});

}  // namespace
