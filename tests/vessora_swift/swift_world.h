#pragma once
// What the real-store tests share, made once per program: the fake account
// service naming the real Swift store, QF_CLOUD_ENDPOINTS pointing the
// plug-in at it, the host's token service, and the loaded libvessora.so.
#include <string>

#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/conformance/plugin_library.h"

struct SwiftWorld {
  std::string storageUrl;  // "" when the store is missing (tests fail)
  std::string why;         // why it is missing
  std::string soPath;      // libvessora.so beside the program
  std::string runFolder;   // "default/<unique>" for this program's items
  TokenAuth auth{"vessora-access-token"};
  const std::string signin = "{\"results\":{\"refresh_token\":\"r\"}}";
};

// The world, started at first use; its account service is stopped after the
// last test.
SwiftWorld &World();

// The conformance options of the plug-in in this world.
ConformanceOptions VessoraOptions();
