#pragma once
// The lantry account job: display name, e-mail and quota from
// "/1/account/info"; the root folder is "/".
#include <memory>

#include "plugins/frame/token_protocol.h"

class CURLAuth;

class LantryAccount final : public AccountJob {
 public:
  LantryAccount(const TokenProtocol &owner, std::shared_ptr<CURLAuth> bearer, Clock clock = SteadyNow);

 protected:
  // 0; 2 when the request failed or a member is missing; 6001 no JSON.
  int Query() override;
};
