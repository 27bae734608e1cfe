#pragma once
// A vessora object in a world of fakes: the account service (on the fake
// account server, reached through QF_CLOUD_ENDPOINTS) naming a fake Swift
// store, the host's token service and manager, and a memory log.
#include <cstdlib>
#include <memory>
#include <string>

#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/frame_log.h"
#include "plugins/vessora/vessora.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeaccount/vessora_account.h"
#include "tests/kit/fakeswift/fake_swift.h"
#include "tests/kit/memory_logger.h"

// QF_CLOUD_ENDPOINTS for the life of the object.
class EndpointSetting {
 public:
  explicit EndpointSetting(const std::string &json) { setenv(kCloudEndpointsVariable, json.c_str(), 1); }
  ~EndpointSetting() { unsetenv(kCloudEndpointsVariable); }
  EndpointSetting(const EndpointSetting &) = delete;
  EndpointSetting &operator=(const EndpointSetting &) = delete;
};

struct VessoraReleaser {
  void operator()(Vessora *object) const {
    if (object) object->Release();
  }
};
using VessoraPtr = std::unique_ptr<Vessora, VessoraReleaser>;

class VessoraWorld {
 public:
  VessoraWorld();
  ~VessoraWorld();

  // A new object, options given, not connected.
  VessoraPtr Make(bool allowMove = true);
  // A new object connected with the token service: fails the test if
  // Connect does not answer 0.
  VessoraPtr Connected(bool allowMove = true);

  FakeSwift swift;
  FakeAccountServer account;
  FakeVessoraAccount service{account};
  RecordingManager manager;
  TokenAuth auth{"vessora-access-token"};
  MemoryLogger log;
  const std::string signin = "{\"args\":{\"client_id\":\"qf\"},\"results\":{\"refresh_token\":\"r-SECRET\"}}";

 private:
  EndpointSetting setting;
};
