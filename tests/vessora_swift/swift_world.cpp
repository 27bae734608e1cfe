#include "tests/vessora_swift/swift_world.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "contract/protocol.h"
#include "tests/kit/fakeaccount/vessora_account.h"
#include "tests/kit/program_peers.h"
#include "tests/kit/swiftstore/swift_store.h"

namespace {

struct AccountService {
  FakeAccountServer server;
  FakeVessoraAccount vessora{server};
};

}  // namespace

SwiftWorld &World() {
  static SwiftWorld *world = [] {
    auto *w = new SwiftWorld;
    w->storageUrl = SwiftStorageUrl(&w->why);
    const char *bin = getenv("QF_BIN_DIR");
    w->soPath = std::string(bin ? bin : ".") + "/libvessora.so";
    w->runFolder = "default/run-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
    return w;
  }();
  // The account service serves on a thread of its own: it is stopped after
  // the last test (ProgramPeers) and made anew for a later round.
  static std::string pointedAt;  // the account service the setting names
  AccountService &service = ProgramPeers<AccountService>::Get();
  if (pointedAt != service.server.BaseUrl()) {
    pointedAt = service.server.BaseUrl();
    // The real store asks for no token; any will do.
    service.vessora.SetEndpoint(world->storageUrl, "any-store-token");
    const std::string setting = "{\"vessora.account\":\"" + service.server.BaseUrl() + "\"}";
    setenv("QF_CLOUD_ENDPOINTS", setting.c_str(), 1);
  }
  return *world;
}

ConformanceOptions VessoraOptions() {
  SwiftWorld &w = World();
  if (w.storageUrl.empty()) ADD_FAILURE() << w.why;
  ConformanceOptions o;
  o.name = "Vessora";
  o.soPath = w.soPath;
  o.identity = "vessora.dll_1.0.6.0";
  o.protocolId = "vessora";
  o.authJson = w.signin;
  o.auth = &w.auth;
  o.writableFolder = w.runFolder;
  o.rootId = "default/";
  o.knownOptionKey = "allow_move";
  o.knownOptionValue = "true";
  // Moves refused by the option answer 22 before any request.
  o.knownOptionTookEffect = [](IProtocol_V2 *object, RecordingManager &, const std::string &) {
    _FS_FILE_V2 file;
    file.attr = FS_ATTR_FILE;
    file.filename = "qfconf-moved";
    return object->Rename((World().runFolder + "/qfconf-absent").c_str(), World().runFolder.c_str(), &file,
                          nullptr) != 22;
  };
  return o;
}
