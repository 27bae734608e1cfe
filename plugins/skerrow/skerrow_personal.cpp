/*
 * Skerrow for personal accounts: it reports its protocol names, gives the root id from the
 * installed account job, builds item URLs on the personal endpoint, and signs in and renews
 * tokens. SignIn and Renew each publish a fresh ServiceState whose service and account share one
 * bearer. SignIn publishes that state first, then runs the account query, and installs the job
 * only when the query succeeds. Renew publishes a new state only when the refreshed token differs.
 */
#include "plugins/skerrow/skerrow.h"

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/json_object.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/skerrow/skerrow_about.h"
#include "plugins/skerrow/skerrow_hosts.h"

Skerrow::Skerrow(const char *name, IProtocolManager *manager, const char *identity)
    : SkerrowBiz(name, manager, identity) {}

int Skerrow::GetProtocolName(const char **out) {
  if (out) *out = "skydrive;skerrow";
  return SUCCESS;
}

int Skerrow::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    const auto current = AccountJob();
    // A null length, or no account job before sign-in, both answer ACCESS_DENIED.
    if (!len || !current) return static_cast<int>(ACCESS_DENIED);
    return CopyTextToBuffer(current->GetRootId(), buf, len, BufferRule::KeepLength);
  });
}

std::string Skerrow::ServiceBase(const ServiceState &) const {
  return CloudEndpoint(kSkerrowPersonalKey, kSkerrowPersonalHost) + kSkerrowPersonalPath;
}

std::string Skerrow::BuildItemUrl(const ServiceState &s, const char *id) const {
  // An id of "abc" gives base + "/items/abc"; a null id gives base + "/root".
  return ServiceBase(s) + (id ? std::string("/items/") + id : std::string("/root"));
}

int Skerrow::SignIn(const JsonObject &token) {
  auto bearer = std::make_shared<CURLAuth>(token);
  auto next = std::make_shared<ServiceState>();
  next->service = bearer;
  next->account = bearer;
  // Sign-in keeps the current generation; only Renew advances it.
  next->generation = generations.load();
  Publish(next);
  auto about = std::make_shared<PersonalAbout>(*this);
  const int rc = about->Query();
  if (rc != SUCCESS) return rc;
  InstallJob(std::move(about));
  return SUCCESS;
}

bool Skerrow::Renew(std::string *why) {
  const auto current = State();
  auto bearer = FreshBearer(current ? current->service : nullptr, "Skerrow::RefreshAuth", why);
  if (current && current->service && bearer->Authorization() == current->service->Authorization())
    return false;  // no other token came
  auto next = std::make_shared<ServiceState>();
  next->service = bearer;
  next->account = bearer;
  // fetch_add returns the old value, so 4 becomes 5 both in the counter and in the new state.
  next->generation = generations.fetch_add(1) + 1;
  Publish(next);
  return true;
}
