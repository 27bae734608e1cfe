/*
 * Fetches the account's profile, root folder id and quota through the owner's retried Request.
 * Each of the three requests goes through AccountRequest, which uses a fixed sign-in session when
 * one is given and otherwise the owner's current session. Load runs them in order during sign-in,
 * and Process later refreshes only the quota. Results land in the About base (account, usage,
 * refresh time) and in rootId under its own mutex.
 */
#include "plugins/pellmoor/pellmoor_about.h"

#include "common/aerror.h"
#include "common/json_object.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/pellmoor/pellmoor.h"
#include "plugins/pellmoor/pellmoor_hosts.h"

namespace {

JsonObject ParseReply(const CURLResponse &r) {
  // A reply without a body is parsed as empty text.
  return JsonObject(r.body ? r.body.get() : "", static_cast<int>(r.bodyLength));
}

// A request of the account job: on the given session (during a sign-in,
// without re-authorisation) or on the object's current one.
int AccountRequest(Pellmoor &owner, const PellmoorSession *fixed, const char *op,
                   const std::function<std::string(const PellmoorSession &)> &url,
                   const std::function<void(PellmoorCURL &)> &extra,
                   const std::function<int(const CURLResponse &)> &success) {
  auto send = [&](PellmoorCURL &h, const PellmoorSession &s) {
    // A fixed session wins over the one Request hands in, so sign-in requests stay on the session
    // being opened.
    const PellmoorSession &use = fixed ? *fixed : s;
    h.SetURL(url(use).c_str());
    if (extra) extra(h);
    use.bearer->Apply(&h);
    return h.Perform();
  };
  return owner.Request(kTemplatePolicy, op, fixed, send,
                       [&](const CURLResponse &r, const PellmoorSession &) { return success(r); });
}

}  // namespace

PellmoorAbout::PellmoorAbout(Pellmoor &owner_, std::string metadataUrl_, Clock clock)
    : About(std::move(clock)), owner(owner_), metadataUrl(std::move(metadataUrl_)) {
  SetAccount(kDefaultName, "");
  SetUsage(0, 0);
}

int PellmoorAbout::Load(const PellmoorSession &session) {
  for (auto step : {&PellmoorAbout::GetUserInfo, &PellmoorAbout::GetRootIDFromPellmoor,
                    &PellmoorAbout::GetAccountQuota}) {
    const int rc = (this->*step)(&session);
    // Any other error stops the sign-in at once and skips the later steps.
    if (rc != SUCCESS && rc != FAILED) return rc;  // FAILED: gave up, values kept
  }
  return SUCCESS;
}

void PellmoorAbout::Process(int) {
  try {
    // A null session makes the request use the current session, so the refresh can re-authorise;
    // any exception is kept as FAILED.
    lastRefresh = GetAccountQuota(nullptr);
  } catch (...) {
    lastRefresh = FAILED;
  }
}

std::string PellmoorAbout::GetRootId() const {
  std::lock_guard<std::mutex> lock(rootMutex);
  return rootId;
}

int PellmoorAbout::GetUserInfo(const PellmoorSession *session) {
  static const char *const op = "About::GetUserInfo";
  return AccountRequest(
      owner, session, op,
      [](const PellmoorSession &) {
        return CloudEndpoint(kPellmoorProfileKey, kPellmoorProfileHost) + "/user/profile";
      },
      nullptr,
      [&](const CURLResponse &r) {
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s data [%s]", op, r.BodyText().c_str());
        JsonObject reply = ParseReply(r);
        const std::string email = reply.Get("/email").AsString();
        const std::string name = reply.Get("/name").AsString();
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s user email [%s]", op, email.c_str());
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s user name [%s]", op, name.c_str());
        SetAccount(name, email);
        return static_cast<int>(SUCCESS);
      });
}

int PellmoorAbout::GetRootIDFromPellmoor(const PellmoorSession *session) {
  static const char *const op = "About::GetRootIdFromPellmoor";
  return AccountRequest(
      owner, session, op, [this](const PellmoorSession &) { return metadataUrl + "nodes"; },
      [](PellmoorCURL &h) { h.SetParam("filters", "isRoot:true"); },
      [&](const CURLResponse &r) {
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s data [%s]", op, r.BodyText().c_str());
        JsonObject reply = ParseReply(r);
        JsonObject data = reply.Get("/data");
        std::string root;
        // Walks the array backwards, so every root id is logged and the first element's id is the
        // one kept.
        for (int i = static_cast<int>(data.Size()) - 1; i >= 0; --i) {
          root = data[i].Get("id").AsString();
          FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s Root nodes: id [%s]", op, root.c_str());
        }
        // A reply without a root id leaves the previous one in place.
        if (!root.empty()) {
          std::lock_guard<std::mutex> lock(rootMutex);
          rootId = root;
        }
        return static_cast<int>(SUCCESS);
      });
}

int PellmoorAbout::GetAccountQuota(const PellmoorSession *session) {
  static const char *const op = "About::GetAccountQuota";
  // The path is appended as the service documents it, slash included.
  const int rc = AccountRequest(
      owner, session, op, [this](const PellmoorSession &) { return metadataUrl + "/account/quota"; },
      nullptr, [&](const CURLResponse &r) {
        JsonObject reply = ParseReply(r);
        uint64_t total = 0, used = 0;
        // Starts from the stored usage, so a field missing from the reply keeps its old value.
        Usage(&total, &used);
        if (reply.Has("/quota")) total = reply.Get("/quota").AsUInt64();
        if (reply.Has("/available")) {
          const uint64_t available = reply.Get("/available").AsUInt64();
          // With quota 100 and available 30, used is 70; available above the total gives 0 instead
          // of wrapping.
          used = available <= total ? total - available : 0;
        }
        SetUsage(total, used);
        return static_cast<int>(SUCCESS);
      });
  // A request that gave up after its back-offs still notes the refresh time; other errors do not.
  if (rc == SUCCESS || rc == FAILED) MarkRefreshed();
  return rc;
}
