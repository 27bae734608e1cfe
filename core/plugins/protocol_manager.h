#pragma once
// ProtocolManager: the host object handed to a plug-in's GetProtocol. It keeps
// the identity the protocol object announces and gives it a fresh instance id.
// Where its values are kept is left to subclasses.
#include <mutex>
#include <string>

#include "contract/host_services.h"

class ProtocolManager : public IProtocolManager {
 public:
  // Keeps `identity`; with buf and len writes a new {uuid} (38 characters and
  // the zero): 3 when *len < 39, else 0; *len unchanged. Any thread.
  int SetName(const char *identity, char *buf, int *len) override;
  // The identity kept by the last SetName ("pebblefold.dll_1.0.4.0"). Any thread.
  std::string GetName() const;

 protected:
  ProtocolManager() = default;
  virtual ~ProtocolManager() = default;

 private:
  mutable std::mutex mutex_;
  std::string name_;
};
