// The lantry object's own small parts: construction, options and the account
// job.
#include "common/aerror.h"
#include "plugins/frame/frame_log.h"
#include "plugins/lantry/lantry.h"
#include "plugins/lantry/lantry_about.h"

// Registers the identity and the "lantry" name with the pooled token frame.
Lantry::Lantry(IProtocolManager *manager) : PooledTokenProtocol(manager, kIdentity, "lantry", 0) {}

Lantry::~Lantry() = default;

// Only "pid" is acted on, and any other key is accepted with SUCCESS. A null value sets an empty
// pid.
int Lantry::OnOption(const std::string &key, const char *value) {
  if (key == "pid") {
    const std::string text = value ? value : "";
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] Lantry::SetOpt pid [%s]", text.c_str());
    SetPid(text);
  }
  return SUCCESS;
}

// The account job uses its default steady clock.
std::shared_ptr<AccountJob> Lantry::NewAccount(std::shared_ptr<CURLAuth> bearer) {
  return std::make_shared<LantryAccount>(*this, std::move(bearer));
}
