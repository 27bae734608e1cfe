#pragma once
// The program's sealer of the proxy password: the device-bound cipher of the
// remembered sign-in, under this device's id. A settings file copied to
// another computer gives no password there. Any thread.
#include <string>

#include "account/kv_core.h"
#include "platform/proxy/proxy.h"

class DeviceProxySecrets : public IProxySecrets {
 public:
  // `baseUrl`: the account server, which gives the installation id where the
  // device has no disk serial.
  explicit DeviceProxySecrets(const std::string &baseUrl);
  std::string Seal(const std::string &plain) override { return core_.EncryptForDevice(plain); }
  std::string Open(const std::string &sealed) override { return core_.DecryptForDevice(sealed); }
  // The client whose device id is used (tests give it their disk serial).
  KvCore &Core() { return core_; }

 private:
  KvCore core_;
};
