// libfennick.so through the shared conformance suite, against the fake drive.
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_fennick/fennick_peers.h"

namespace {

const bool kConformance = RegisterPluginConformance("Fennick", [] {
  FennickPeers &peers = Peers();
  ConformanceOptions o;
  o.soPath = FennickLibrary();
  o.identity = "fennick.dll_1.0.7.0";
  o.protocolId = "gdrive";
  o.auth = &peers.tokens;
  o.authJson = "{\"args\":{\"client_id\":\"fake-client\"},\"results\":" +
               peers.provider.GrantWithoutBrowser() + "}";
  o.rootId = peers.drive.RootId();
  o.writableFolder = peers.drive.RootId();
  o.missingId = "f0_missing";
  // Titles may repeat in a folder: a changed file is replaced by its id,
  // which the engine passes in the listed record it replaces.
  o.replaceWithListedRecord = true;
  o.refuseTokens = RefusingTokensOf(peers.drive);
  return o;
});

}  // namespace
