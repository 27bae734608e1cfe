#include "plugins/lantry/lantry_about.h"

#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/lantry/lantry_hosts.h"

LantryAccount::LantryAccount(const TokenProtocol &owner_, std::shared_ptr<CURLAuth> bearer_, Clock clock)
    : AccountJob("/", std::move(clock)), owner(owner_), bearer(std::move(bearer_)) {}

int LantryAccount::Query() {
  static const char *const op = "About::Process";
  CURLResponse reply;
  const int rc = owner.Send(
      op, *bearer,
      [](CloudCURL &h) {
        h.SetURL((CloudEndpoint(kLantryApiKey, kLantryApiHost) + "/1/account/info").c_str());
      },
      [](CloudCURL &h) { return h.Perform(); }, &reply);
  if (rc != SUCCESS) return ACCESS_VIOLATION;
  const JsonObject info = ParseReply(op, reply);
  if (accountId.empty()) {
    const std::string id = std::to_string(info.Get("/uid").AsInt64());
    SetAccount(info.Get("/display_name").AsString(), info.Get("/email").AsString());
    accountId = id;
  }
  SetUsage(info.Get("/quota_info/quota").AsUInt64(), info.Get("/quota_info/normal").AsUInt64());
  return SUCCESS;
}
