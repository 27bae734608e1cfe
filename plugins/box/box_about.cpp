#include "plugins/box/box_about.h"

#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/box/box_hosts.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"

BoxAccount::BoxAccount(const TokenProtocol &owner_, std::shared_ptr<CURLAuth> bearer_, Clock clock)
    : AccountJob("0", std::move(clock)), owner(owner_), bearer(std::move(bearer_)) {}

int BoxAccount::Query() {
  static const char *const op = "About::Process";
  CURLResponse reply;
  const int rc = owner.Send(
      op, *bearer,
      [](CloudCURL &h) { h.SetURL((CloudEndpoint(kBoxApiKey, kBoxApiHost) + "/2.0/users/me").c_str()); },
      [](CloudCURL &h) { return h.Perform(); }, &reply);
  if (rc != SUCCESS) return ACCESS_VIOLATION;
  const JsonObject me = ParseReply(op, reply);
  if (accountId.empty()) {
    const std::string id = me.Get("/id").AsString();
    SetAccount(me.Get("/name").AsString(), me.Get("/login").AsString());
    accountId = id;
  }
  // The largest upload size is read (a member the answer must have) and not used.
  (void)me.Get("/max_upload_size").AsUInt64();
  SetUsage(me.Get("/space_amount").AsUInt64(), me.Get("/space_used").AsUInt64());
  return SUCCESS;
}
