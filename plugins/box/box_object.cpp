// The box object's own small parts: construction, the client id parameter,
// handles and the account job.
#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/box/box.h"
#include "plugins/box/box_about.h"
#include "plugins/frame/curl_auth.h"

Box::Box(IProtocolManager *manager) : TokenProtocol(manager, kIdentity, PluginPool<BoxCURL>(), "box", kCapabilities) {}

Box::~Box() = default;

std::unique_ptr<CloudLease> Box::Lease() const { return std::make_unique<PooledLease<BoxCURL>>(); }

void Box::OnBearer(CURLAuth &bearer, const JsonObject &signin) {
  if (!signin.Has("/args/client_id")) return;
  bearer.SetParam("cid", signin.Get("/args/client_id").AsString());
}

std::shared_ptr<AccountJob> Box::NewAccount(std::shared_ptr<CURLAuth> bearer) {
  return std::make_shared<BoxAccount>(*this, std::move(bearer));
}
