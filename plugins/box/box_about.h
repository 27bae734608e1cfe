#pragma once
// The box account job: name, login and storage figures from "/2.0/users/me";
// the root folder is "0".
#include <memory>

#include "plugins/frame/token_protocol.h"

class CURLAuth;

class BoxAccount final : public AccountJob {
 public:
  BoxAccount(const TokenProtocol &owner, std::shared_ptr<CURLAuth> bearer, Clock clock = SteadyNow);

 protected:
  // 0; 2 when the request failed or a member is missing; 6001 no JSON.
  int Query() override;
};
