// libpellmoor.so through the shared conformance suite, against the fake drive.
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_pellmoor/pellmoor_peers.h"

namespace {

const bool kConformance = RegisterPluginConformance("Pellmoor", [] {
  PellmoorPeers &peers = Peers();
  ConformanceOptions o;
  o.soPath = PellmoorLibrary();
  o.identity = "pellmoor.dll_1.0.8.0";
  o.protocolId = "pellmoor";
  o.auth = &peers.tokens;
  o.authJson = "{\"args\":{\"client_id\":\"fake-client\"}}";
  o.rootId = peers.drive.RootId();
  o.writableFolder = peers.drive.RootId();
  o.missingId = "n0-missing";
  // A changed file is replaced by its node id, which the engine passes in the
  // listed record it replaces.
  o.replaceWithListedRecord = true;
  o.refuseTokens = RefusingTokensOf(peers.drive);
  // A new file over a name the drive holds answers 13 with that node in the
  // record, so the engine's restart overwrites it.
  o.clashAnswersRetry = true;
  return o;
});

}  // namespace
