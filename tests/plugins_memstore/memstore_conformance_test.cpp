// memstore through the shared plug-in conformance suite.
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/memstore/memstore_control.h"

namespace {

ConformanceOptions MemstoreOptions() {
  ConformanceOptions o;
  o.name = "Memstore";
  o.soPath = memstore::PluginPath();
  o.identity = memstore::kIdentity;
  o.protocolId = memstore::kProtocolId;
  // A store of its own, with small chunks so every transfer takes several,
  // and extra texts on so their return through FreeMem is exercised.
  o.setOpts = {{"store", "conformance"}, {"chunk_size", "65536"}, {"emit_extras", "1"}};
  o.writableFolder = "/";
  o.rootId = "/";
  o.expectExtras = true;
  return o;
}

const bool kRegistered = RegisterPluginConformance(MemstoreOptions());

}  // namespace
