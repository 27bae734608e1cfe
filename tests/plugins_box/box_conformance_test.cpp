// libbox.so through the shared conformance suite, against the fake service.
#include <dlfcn.h>

#include "contract/exports.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/signin/sign_in.h"
#include "tests/plugins_box/box_world.h"

namespace {

// True when a read through the object runs under `value` as its speed limit,
// as the library's own log line tells (it is bound to a logger for the read).
bool ReadsUnderLimit(IProtocol_V2 *object, const std::string &value) {
  void *library = dlopen(BoxLibrary().c_str(), RTLD_NOW);
  if (!library) return false;
  auto bind = reinterpret_cast<bool (*)(ILogger *)>(dlsym(library, "BindLogger"));
  auto unbind = reinterpret_cast<void (*)()>(dlsym(library, "UnbindLogger"));
  MemoryLogger logger;
  bool seen = false;
  if (bind && unbind && bind(&logger)) {
    const std::string id = Peers().service.AddFile("0", "qfconf-limit-" + value, "abc");
    BufferSink sink;
    object->Read(id.c_str(), 0, 3, MakeHandle(1), &sink, nullptr);
    unbind();
    seen = logger.Contains("limit " + value);
  }
  dlclose(library);
  return seen;
}

const bool kConformance = RegisterPluginConformance("Box", [] {
  BoxPeers &peers = Peers();
  peers.service.Apply();
  ConformanceOptions o;
  o.soPath = BoxLibrary();
  o.identity = "box.dll_1.0.5.0";
  o.protocolId = "box";
  o.authJson = TokenSignIn(peers.provider);
  o.rootId = "0";
  o.writableFolder = "0";
  o.missingId = "999999";
  // A changed file is sent as a new version of the listed file's id.
  o.replaceWithListedRecord = true;
  // The plug-in ignores "pid"; the speed limit is its own option.
  o.knownOptionKey = "speedlimit";
  o.knownOptionValue = "7340032";
  o.knownOptionTookEffect = [](IProtocol_V2 *object, RecordingManager &, const std::string &value) {
    return ReadsUnderLimit(object, value);
  };
  o.refuseTokens = RefusingTokensOf(peers.service);
  return o;
});

}  // namespace
