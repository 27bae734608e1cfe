// Construction, sign-in, re-authorisation and the request rule.
#include <curl/curl.h>

#include <cctype>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/fennick/fennick.h"
#include "plugins/fennick/fennick_about.h"
#include "plugins/fennick/fennick_api.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/url_path.h"

namespace {

// Why a 2xx reply could not be used, when the operation said nothing itself.
std::string UnusableReplyText(int result) {
  if (result == JSON_PARSE_FAILED) return "the service's reply is not JSON";
  if (result == ACCESS_VIOLATION) return "the service's reply lacks a member it must have";
  return "the service's reply could not be used";
}

}  // namespace

FennickDrive::FennickDrive(IProtocolManager *manager)
    : CloudProtocol(manager, kIdentity, PluginPool<FennickCURL>()),
      nativeTypes(8),
      extensions(8),
      sleeper(kFennickWaitScaleVariable) {
  nativeTypes = {
      {"application/vnd.fennick-apps.document", "Fennick Docs"},
      {"application/vnd.fennick-apps.drawing", "Fennick Drawing"},
      {"application/vnd.fennick-apps.form", "Fennick Forms"},
      {"application/vnd.fennick-apps.fusiontable", "Fennick Fusion Tables"},
      {"application/vnd.fennick-apps.presentation", "Fennick Slides"},
      {"application/vnd.fennick-apps.script", "Fennick Apps Scripts"},
      {"application/vnd.fennick-apps.sites", "Fennick Sites"},
      {"application/vnd.fennick-apps.spreadsheet", "Fennick Sheets"},
  };
  extensions = {
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
      {"sldx", "application/vnd.openxmlformats-officedocument.presentationml.slide"},
      {"one", "application/onenote"},
  };
}

FennickDrive::~FennickDrive() = default;

std::string FennickDrive::ApiUrl(const std::string &path) {
  return CloudEndpoint(kFennickApiKey, kFennickApiBase) + path;
}

ServiceHosts FennickDrive::OwnHosts() { return ServiceHosts({ApiUrl("")}); }

void FennickDrive::SetSleeper(Sleeper s) { sleeper.Set(std::move(s)); }

void FennickDrive::Sleep(int seconds) const { sleeper.Sleep(seconds); }

std::shared_ptr<const FennickSession> FennickDrive::CurrentSession() const { return session.Get(); }

std::shared_ptr<const FennickSession> FennickDrive::Session() const {
  auto s = CurrentSession();
  if (!s || !s->bearer || !s->about) throw FS_NEED_AUTHORIZE;
  return s;
}

int FennickDrive::Connect(IProtocolAuth *authIn, const char *authjson) {
  NoteFailureText(std::string());
  return ReportConnectFailure(GuardedCall([&] {
    auth = authIn;
    connectText = authjson ? authjson : "";
    JsonObject document(connectText.c_str());  // 6001 when not JSON
    auto bearer = std::make_shared<CURLAuth>(document);
    if (document.Has("/args/client_id")) {
      const JsonObject clientId = document.Get("/args/client_id");
      bearer->SetParam("cid", clientId.AsString());
    }
    auto about = std::make_shared<FennickAbout>(*this, bearer);
    const int rc = about->Refresh();
    if (rc != SUCCESS) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s account refresh failed (%d)", "FennickDrive::Connect", rc);
      return rc;
    }
    auto next = std::make_shared<FennickSession>();
    next->bearer = std::move(bearer);
    next->about = std::move(about);
    session.Set(std::move(next));
    return static_cast<int>(SUCCESS);
  }), Manager(), Pid());
}

bool FennickDrive::Reauthorize(CURLAuth &bearer, const std::string &sent, const char *op) {
  if (!auth) return false;
  std::lock_guard<std::mutex> lock(reauthMutex);
  if (bearer.Authorization() != sent) return true;  // refreshed meanwhile
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s: token refused, asking for a fresh one", op);
  char *token = auth->ValidateCredentials(this, connectText.c_str());
  std::string text = token ? token : "";
  auth->FreeMem(token);
  // A null answer is an empty document: the header stays as it was.
  const JsonObject document(text.empty() ? nullptr : text.c_str());
  bearer.Load(document);
  return true;
}

int FennickDrive::Request(const Plan &plan, const std::shared_ptr<CURLAuth> &bearer,
                          bool *reauthorised, const Attempt &attempt) {
  if (!bearer) return FS_NEED_AUTHORIZE;
  int counted = 0;
  // A bound on uncounted repeats: only one re-authorisation can happen.
  for (;;) {
    AutoPutCURL<FennickCURL> lease(PluginPool<FennickCURL>());
    const std::string sent = bearer->Authorization();
    const CURLResponse r = attempt(*lease, *bearer);
    // Every failure leaves its reason as the thread's failure text, which
    // the operation hands to its caller.
    if (r.code != CURLE_OK) {
      NoteFailureText(CurlFailureText(r));
      return plan.onTransport ? plan.onTransport(r, *lease) : plan.transport;
    }
    if (r.status >= 200 && r.status <= 299) {
      NoteFailureText(std::string());
      const int rc = GuardedCall([&] { return plan.onSuccess ? plan.onSuccess(r, *lease) : 0; });
      if (rc != SUCCESS && PendingFailureText().empty()) NoteFailureText(UnusableReplyText(rc));
      return rc;
    }
    std::string body = BodyForLog(r, 1024);
    if (body.empty() && plan.failedBody) body = plan.failedBody().substr(0, 1024);
    if (plan.withoutSignIn && (r.status == 401 || r.status == 403)) {
      // No token was sent: a fresh one would not be sent either.
      LogStatusFailure(plan.op, UrlWithoutQuery(lease->GetLastURL()), r, body);
      NoteFailureText(UnsignedFailureText(r.status, ReplyReasonPhrase(r), body, lease->GetURL()));
      return plan.onGiveUp ? plan.onGiveUp(r, *lease) : plan.exhausted;
    }
    if (r.status == 401 && !*reauthorised) {
      *reauthorised = true;
      if (Reauthorize(*bearer, sent, plan.op)) {
        if (plan.beforeRepeat) {
          const int verdict = plan.beforeRepeat();
          if (verdict != -1) return verdict;
        }
        continue;
      }
      // No authoriser: an ordinary failed attempt.
    } else if (r.status == 401 && plan.secondUnauthorizedEnds) {
      NoteFailureText(CloudFailureText(r));
      return ACCESS_VIOLATION;
    }
    NoteFailureText(ReplyFailureText(r, r.bodyLength ? r.BodyText() : body));
    if (!body.empty())
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s failed(HTTP %d) : %s", plan.op, static_cast<int>(r.status),
                body.c_str());
    if (++counted >= plan.attempts)
      return plan.onGiveUp ? plan.onGiveUp(r, *lease) : plan.exhausted;
    Sleep(1 << (counted - 1));
    if (plan.beforeRepeat) {
      const int verdict = plan.beforeRepeat();
      if (verdict != -1) return verdict;
    }
  }
}
