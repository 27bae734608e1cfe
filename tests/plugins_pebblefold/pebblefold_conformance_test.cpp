// The shared plug-in conformance suite, run on the local-folder plug-in with a
// temporary folder as its writable storage.
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_pebblefold/pebblefold_fixture.h"

namespace {

// Lives for the whole test program; removed at exit.
const TempDir g_writable;

const bool kConformance = RegisterPluginConformance([] {
  ConformanceOptions o;
  o.name = "Pebblefold";
  o.soPath = PebblefoldPath();
  o.identity = "pebblefold.dll_1.0.4.0";
  o.protocolId = "pebblefold";
  o.writableFolder = g_writable.path();
  o.rootId = "\\\\?\\";
  return o;
}());

}  // namespace
