#include "plugins/box/box_about.h"

#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/box/box_hosts.h"
#include "plugins/frame/cloud_endpoints.h"

BoxAccount::BoxAccount(const TokenProtocol &owner, std::shared_ptr<CURLAuth> bearer, Clock clock)
    : AccountJob(owner, std::move(bearer), "0", std::move(clock)) {}

int BoxAccount::Query() {
  const JsonObject me = Ask(CloudEndpoint(kBoxApiKey, kBoxApiHost) + "/2.0/users/me");
  if (NamesWanted()) {
    const std::string id = me.Get("/id").AsString();
    KeepAccount(id, me.Get("/name").AsString(), me.Get("/login").AsString());
  }
  // The largest upload size is read (a member the answer must have) and not used.
  (void)me.Get("/max_upload_size").AsUInt64();
  SetUsage(me.Get("/space_amount").AsUInt64(), me.Get("/space_used").AsUInt64());
  return SUCCESS;
}
