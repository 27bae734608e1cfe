/*
 * Reads the account info endpoint once. Uid, display name and e-mail are kept only when names are
 * wanted, and quota and normal usage are always set.
 */
#include "plugins/lantry/lantry_about.h"

#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/lantry/lantry_hosts.h"

LantryAccount::LantryAccount(const TokenProtocol &owner, std::shared_ptr<CURLAuth> bearer, Clock clock)
    : AccountJob(owner, std::move(bearer), "/", std::move(clock)) {}

int LantryAccount::Query() {
  const JsonObject info = Ask(CloudEndpoint(kLantryApiKey, kLantryApiHost) + "/1/account/info");
  if (NamesWanted()) {
    // The uid comes as a number and is kept as its decimal text.
    const std::string id = std::to_string(info.Get("/uid").AsInt64());
    KeepAccount(id, info.Get("/display_name").AsString(), info.Get("/email").AsString());
  }
  SetUsage(info.Get("/quota_info/quota").AsUInt64(), info.Get("/quota_info/normal").AsUInt64());
  return SUCCESS;
}
