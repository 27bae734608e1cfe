// The object, its sign-in (discovery and service token), re-authorisation,
// the request step every operation uses, and the small operations.
#include <curl/curl.h>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/url_path.h"
#include "plugins/skerrow/skerrow_about.h"
#include "plugins/skerrow/skerrow_biz.h"
#include "plugins/skerrow/skerrow_hosts.h"

// A null name is kept as an empty givenName. The handle pool and the wait-scale variable go to the
// frame.
SkerrowBiz::SkerrowBiz(const char *name, IProtocolManager *manager, const char *identity)
    : CloudProtocol(manager, identity, PluginPool<SkerrowBizCURL>(), kSkerrowWaitScaleVariable),
      givenName(name ? name : "") {}

SkerrowBiz::~SkerrowBiz() = default;

// Callers keep the shared pointer they got, so a request works on one state even if Renew
// publishes another meanwhile.
std::shared_ptr<const ServiceState> SkerrowBiz::State() const { return state.Get(); }

void SkerrowBiz::Publish(std::shared_ptr<const ServiceState> next) { state.Set(std::move(next)); }

std::shared_ptr<SkerrowAccountJob> SkerrowBiz::AccountJob() const { return job.Get(); }

void SkerrowBiz::InstallJob(std::shared_ptr<SkerrowAccountJob> next) { job.Set(std::move(next)); }

// The sizes are read and written under settingsMutex. Sizes returns a copy, so a change applies to
// uploads that read the sizes later.
void SkerrowBiz::SetUploadSizes(const UploadSizes &next) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  sizes = next;
}

UploadSizes SkerrowBiz::Sizes() const {
  std::lock_guard<std::mutex> lock(settingsMutex);
  return sizes;
}

// --- small operations ---

int SkerrowBiz::GetDisplayName(char *buf, int *len) {
  // The name comes from the job installed at the last successful sign-in; before any sign-in the
  // result is INVALID_PARAMETER.
  return GuardedCall([&] {
    const auto current = AccountJob();
    if (!buf || !len || !current) return static_cast<int>(INVALID_PARAMETER);
    return CopyTextToBuffer(current->GetDisplayName(), buf, len, BufferRule::KeepLength);
  });
}

// Null pointers are passed on to the job's Quota, where both null means refresh now.
int SkerrowBiz::GetQuota(uint64_t *total, uint64_t *used) {
  return GuardedCall([&] {
    const auto current = AccountJob();
    if (!current) return static_cast<int>(FS_NEED_AUTHORIZE);
    return current->Quota(total, used);
  });
}

int SkerrowBiz::SetQuota(uint64_t, uint64_t) { return SUCCESS; }

int SkerrowBiz::GetProtocolName(const char **out) {
  if (out) *out = "skerrow4b";
  return SUCCESS;
}

// The stored sign-in text is given only once a state was published, and the pid is reported only
// after a successful copy.
int SkerrowBiz::GetCredential(char *buf, int *len) {
  return GuardedCall([&] {
    if (!State()) return static_cast<int>(FS_NEED_AUTHORIZE);
    const int rc = CopyTextToBuffer(signInJson, buf, len, BufferRule::KeepLength);
    if (rc == SUCCESS) ReportPid();
    return rc;
  });
}

// Answers "root" whatever the state, even before Connect; the root's own URL is built from a null
// id instead.
int SkerrowBiz::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    if (!len) return static_cast<int>(ACCESS_DENIED);
    return CopyTextToBuffer(std::string("root"), buf, len, BufferRule::KeepLength);
  });
}

// Unknown keys are ignored and every key gives SUCCESS. A null value is stored as empty text.
int SkerrowBiz::OnOption(const std::string &key, const char *value) {
  const std::string text = value ? value : "";
  if (key == "refresh_token")
    refreshToken = text;
  else if (key == "access_code")
    accessCode = text;
  else if (key == "pid")
    SetPid(text);
  return SUCCESS;
}

// --- sign-in ---

JsonObject SkerrowBiz::AskToken(const std::string &request) {
  // The host owns the returned buffer, so it goes back through FreeMem both after parsing and when
  // parsing throws. A missing answer notes kNoTokenText before throwing.
  if (!auth) throw AUTH_FAILED;
  char *token = auth->ValidateCredentials(this, request.c_str());
  if (!token) {
    NoteFailureText(kNoTokenText);
    throw AUTH_FAILED;
  }
  try {
    JsonObject parsed(token);
    auth->FreeMem(token);
    return parsed;
  } catch (...) {
    auth->FreeMem(token);
    throw;
  }
}

// The failure text is cleared first so that a failure reports only this attempt. auth and
// signInJson are stored before any token is asked, because renewals later ask again with the same
// text. Only a successful sign-in clears the refresh records.
int SkerrowBiz::Connect(IProtocolAuth *authIn, const char *authjson) {
  NoteFailureText(std::string());
  return ReportConnectFailure(GuardedCall([&] {
    if (!authIn) return static_cast<int>(AUTH_FAILED);
    auth = authIn;
    signInJson = authjson ? authjson : "";
    const JsonObject token = AskToken(signInJson);
    const int rc = SignIn(token);
    if (rc == SUCCESS) Refreshes().Forget();  // tokens refused before this sign-in may be refreshed again
    return rc;
  }), Manager(), Pid());
}

// The state is published before the account query because that query goes through Request, which
// needs a state. If the query fails, the new state stays published, no job is installed for it,
// and the result is AUTH_FAILED.
int SkerrowBiz::SignIn(const JsonObject &token) {
  static const char *const op = "SkerrowBiz::Connect";
  auto account = std::make_shared<CURLAuth>(token);
  std::shared_ptr<ServiceState> next;
  if (GetAuthForService(account, &next) != SUCCESS) return AUTH_FAILED;
  // A sign-in does not raise the generation counter; only a refresh that renewed the service token
  // does.
  next->generation = generations.load();
  Publish(next);
  // A new job for every sign-in; it exists for others only once its first
  // query succeeded, and a refusal during that query refreshes the tokens
  // once (the refresh never makes a job), so it cannot nest.
  auto about = std::make_shared<BusinessAbout>(*this);
  const int rc = about->Query();
  if (rc != SUCCESS) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s account query failed (%d)", op, rc);
    return AUTH_FAILED;
  }
  InstallJob(std::move(about));
  return SUCCESS;
}

// Discovers the endpoint, checks that it may receive the bearer, then asks the host for a token
// for the discovered resource. The request is the sign-in text with args.resource added: {"x":1}
// becomes {"x":1,"args":{"resource":"R"}}. A missing or non-object args is replaced by an empty
// object first.
int SkerrowBiz::GetAuthForService(const std::shared_ptr<CURLAuth> &account,
                                  std::shared_ptr<ServiceState> *out) {
  static const char *const op = "SkerrowBiz::GetAuthForService";
  std::string resourceId, endpoint;
  const int found = GetServiceEndpoint(*account, &resourceId, &endpoint);
  if (found != SUCCESS) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed to find service end point", op);
    return found;
  }
  // Every item request carries the service token to the endpoint: over HTTPS only.
  ServiceHosts hosts = OwnHosts(ServiceState());
  if (!AcceptNamedAtSignIn(op, "a file service", endpoint, &hosts)) return FAILED;
  JsonObject request = signInJson.empty() ? JsonObject() : JsonObject(signInJson.c_str());
  // A sign-in text that is not a JSON object throws JSON_PARSE_FAILED out of this method; only an
  // AERROR from AskToken below becomes AUTH_FAILED.
  if (!request.Node().isObject()) throw JSON_PARSE_FAILED;
  if (!request.Has("args") || !request.Get("args").Node().isObject()) request.Set("args", JsonObject());
  request["args"].Set("resource", resourceId);
  JsonObject serviceToken;
  try {
    serviceToken = AskToken(request.ToString());
  } catch (AERROR e) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s no token for the service (%d)", op, static_cast<int>(e));
    return AUTH_FAILED;
  }
  auto next = std::make_shared<ServiceState>();
  next->endpoint = endpoint;
  next->service = std::make_shared<CURLAuth>(serviceToken);
  next->account = account;
  *out = std::move(next);
  return SUCCESS;
}

// Discovery uses the account bearer on a handle of its own, outside Request, so a refusal here is
// not re-authorised.
int SkerrowBiz::GetServiceEndpoint(const CURLAuth &account, std::string *resourceId,
                                   std::string *endpoint) {
  static const char *const op = "SkerrowBiz::GetServiceEndpoint";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s Discover service..", op);
  AutoPutCURL<SkerrowBizCURL> lease(PluginPool<SkerrowBizCURL>());
  lease->SetURL(
      (CloudEndpoint(kSkerrowDiscoveryKey, kSkerrowDiscoveryHost) + kSkerrowDiscoveryPath).c_str());
  lease->SetLowSpeedTime(kSkerrowLowSpeedSeconds);
  account.Apply(&*lease);
  const CURLResponse r = lease->PerformUpload(nullptr, nullptr, 0);
  if (RequestOutcome(op, *lease, r) != SUCCESS) return FAILED;
  // An answer that is no JSON (one cut short without a length among them) or
  // lacks a member says so in the words every other answer uses.
  const int read = ReadingReply(op, UrlWithoutQuery(lease->GetLastURL()), [&] {
    const JsonObject reply(r.body ? r.body.get() : "", static_cast<int>(r.bodyLength));
    JsonObject entries = reply.Get("/value");
    // The last matching entry wins, whichever version it carries.
    for (int i = static_cast<int>(entries.Size()) - 1; i >= 0; --i) {
      // Only MyFiles entries of version v2.0 or v5.0 count. With a v2.0 entry followed by a v5.0
      // one, the backward scan takes the v5.0 entry and resourceId stays as it was, which is empty
      // on a fresh call.
      const JsonObject entry = entries[i];
      const std::string capability = entry.Get("capability").AsString();
      const std::string version = entry.Get("serviceApiVersion").AsString();
      if (capability != "MyFiles" || (version != "v2.0" && version != "v5.0")) continue;
      if (version == "v2.0") *resourceId = entry.Get("serviceResourceId").AsString();
      *endpoint = entry.Get("serviceEndpointUri").AsString();
      FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s Resource id [%s], Service endpoint [%s]", op,
                resourceId->c_str(), endpoint->c_str());
      return static_cast<int>(SUCCESS);
    }
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed find serviceResourceId and serviceEndpointUri", op);
    NoteFailureText("the service names no file service (MyFiles) for this account");
    return static_cast<int>(FAILED);
  });
  // The answer's own faults still reach Connect's caller as they are.
  if (read == SUCCESS || read == FAILED) return read;
  throw static_cast<AERROR>(read);
}

// --- re-authorisation ---

std::string SkerrowBiz::SentToken(const ServiceState &s) {
  // The bearer's Authorization text identifies the token a refused request carried. Every state
  // without a service bearer gives "", one shared key.
  return s.service ? s.service->Authorization() : std::string();
}

// Refreshes().After runs Renew for the first refusal of a given token and makes later refusals of
// that token wait for the same verdict; stopped lets a waiter give up.
TokenRefresh::Verdict SkerrowBiz::RefreshAuth(const std::string &refused, const TokenRefresh::Stopped &stopped,
                                              std::string *why) {
  return Refreshes().After(
      refused,
      [&](std::string *reason) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s token refused: asking for new ones", "SkerrowBiz::RefreshAuth");
        return Renew(reason);
      },
      stopped, why);
}

// A fresh account bearer comes first; without it nothing is published. The failure text is cleared
// so that PendingFailureText reflects only this attempt. The call counts as renewed only when the
// new service token differs from the current one, so a host that returns the same token gives
// false.
bool SkerrowBiz::Renew(std::string *why) {
  static const char *const op = "SkerrowBiz::RefreshAuth";
  const auto current = State();
  auto account = FreshBearer(current ? current->account : nullptr, op, why);
  if (!why->empty()) return false;  // no account token: discovery would be refused too
  std::shared_ptr<ServiceState> next;
  int rc = FAILED;
  NoteFailureText(std::string());
  try {
    rc = GetAuthForService(account, &next);
  } catch (...) {
    rc = FAILED;
  }
  const bool renewed = rc == SUCCESS && next && next->service &&
                       (!current || SentToken(*current) != SentToken(*next));
  if (!renewed) {
    *why = PendingFailureText();
    if (why->empty()) *why = "no fresh token for the file service came: sign in again";
    if (!current) return false;
    // Discovery or service token failed: the new account bearer, the old service.
    next = std::make_shared<ServiceState>(*current);
    next->account = account;
    Publish(next);
    return false;
  }
  // fetch_add returns the old count, so the first renewal stores generation 1.
  next->generation = generations.fetch_add(1) + 1;
  Publish(next);
  return true;
}

// The new bearer starts with the old header, so when the host gives no token it still holds the
// old value while *why is set. Callers therefore check *why, not the bearer.
std::shared_ptr<CURLAuth> SkerrowBiz::FreshBearer(const std::shared_ptr<CURLAuth> &current,
                                                  const char *op, std::string *why) {
  // The old header stays when no new token comes (CURLAuth::Load).
  auto bearer = std::make_shared<CURLAuth>();
  if (current && current->HasAuthorization()) bearer->SetAuthorization(current->Authorization());
  try {
    bearer->Load(AskToken(signInJson));
  } catch (...) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s no fresh token", op);
    *why = kNoFreshTokenText;
  }
  return bearer;
}

// --- the request step ---

int SkerrowBiz::Request(const char *op, const Send &send, const Success &success, bool reauthorise,
                        bool (*retryable)(long), bool signedIn, BusyRetry *busy,
                        const TokenRefresh::Stopped &stopped) {
  // refreshed allows one refresh per call. After it, a second 401 or 403 is handled like any other
  // non-2xx status.
  bool refreshed = false;
  for (;;) {
    // Each pass takes a fresh state snapshot and a fresh handle, so a resend after a renewal
    // carries the new bearer and endpoint. A busy retry does not use up the refresh.
    const auto current = State();
    if (!current) return FS_NEED_AUTHORIZE;
    AutoPutCURL<SkerrowBizCURL> lease(PluginPool<SkerrowBizCURL>());
    lease->SetLowSpeedTime(kSkerrowLowSpeedSeconds);
    if (current->service && signedIn) current->service->Apply(&*lease);
    const CURLResponse r = send(*lease, *current);
    const std::string url = UrlWithoutQuery(lease->GetLastURL());
    if (busy && busy->Again(r, url)) continue;
    if (r.code != CURLE_OK) {
      LogCurlFailure(op, url, r);
      return r.code == CURLE_ABORTED_BY_CALLBACK ? READ_CANCELED : FAILED;
    }
    // An unsigned request refused with 401 or 403 fails at once, with a failure text built from
    // the status, reason, body and URL.
    if ((r.status == 401 || r.status == 403) && !signedIn) {
      // No token was sent: a fresh one would not be sent either.
      LogStatusFailure(op, url, r, BodyForLog(r));
      NoteFailureText(UnsignedFailureText(r.status, ReplyReasonPhrase(r), BodyForLog(r), lease->GetURL()));
      return FAILED;
    }
    if ((r.status == 401 || r.status == 403) && reauthorise && !refreshed) {
      refreshed = true;
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s refused (%d): refresh and try again", op,
                static_cast<int>(r.status));
      std::string why;
      // The key is the token this pass sent, so requests refused with the same token share one
      // refresh.
      const TokenRefresh::Verdict verdict = RefreshAuth(SentToken(*current), stopped, &why);
      if (verdict == TokenRefresh::Verdict::kRenewed) continue;
      if (verdict == TokenRefresh::Verdict::kStopped) {
        NoteFailureText(why);
        return READ_CANCELED;
      }
      LogStatusFailure(op, url, r, BodyForLog(r));
      NoteFailureText(RefreshFailedText(r, why));
      return FAILED;
    }
    // The caller's retryable test sees every non-2xx status that is not handled above. Accepted
    // statuses return kRetryStatus with a note instead of a log line.
    if (r.status < 200 || r.status > 299) {
      if (retryable && retryable(r.status)) {
        NoteFailureText(CloudFailureText(r));
        return kRetryStatus;
      }
      LogStatusFailure(op, url, r, BodyForLog(r));
      return FAILED;
    }
    // The success callback runs inside ReadingReply, which turns its thrown AERROR into the
    // result.
    return ReadingReply(op, url, [&] { return success(r, *current); });
  }
}
