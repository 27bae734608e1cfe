// The box object's own small parts: construction, the client id parameter
// and the account job.
#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/box/box.h"
#include "plugins/box/box_about.h"
#include "plugins/frame/curl_auth.h"

Box::Box(IProtocolManager *manager) : PooledTokenProtocol(manager, kIdentity, "box", kCapabilities) {}

Box::~Box() = default;

void Box::OnBearer(CURLAuth &bearer, const JsonObject &signin) {
  if (!signin.Has("/args/client_id")) return;
  bearer.SetParam("cid", signin.Get("/args/client_id").AsString());
}

std::shared_ptr<AccountJob> Box::NewAccount(std::shared_ptr<CURLAuth> bearer) {
  return std::make_shared<BoxAccount>(*this, std::move(bearer));
}
