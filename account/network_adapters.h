#pragma once
// The network adapters whose hardware addresses key the stored installation id.
// The device identity takes the list as a function, so tests can hand in their own.
#include <functional>
#include <string>
#include <vector>

struct NetworkAdapter {
  std::string hardwareAddress;
  bool loopback = false;
};

using AdapterProvider = std::function<std::vector<NetworkAdapter>()>;

// The system's adapters in the order Qt lists them.
std::vector<NetworkAdapter> ListNetworkAdapters();
