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
#include "plugins/frame/busy_reply.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/url_path.h"

namespace {

// Why a 2xx reply could not be used, when the operation said nothing itself.
std::string UnusableReplyText(int result) {
  // Request falls back to this only when onSuccess returned a failure without noting a reason; a
  // parse failure and a missing member get their own wording, and any other code gets the general
  // one.
  if (result == JSON_PARSE_FAILED) return "the service's reply is not JSON";
  if (result == ACCESS_VIOLATION) return "the service's reply lacks a member it must have";
  return "the service's reply could not be used";
}

}  // namespace

// The extensions map is keyed by the lower-cased last piece of a name without its dot, the form
// StartUpload looks it up in; a name with no entry sends no mimeType.
FennickDrive::FennickDrive(IProtocolManager *manager)
    : CloudProtocol(manager, kIdentity, PluginPool<FennickCURL>(), kFennickWaitScaleVariable),
      nativeTypes(8),
      extensions(8) {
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

// The path is appended as it stands, so it must begin with its own "/"; OwnHosts passes "" to get
// the bare base.
std::string FennickDrive::ApiUrl(const std::string &path) {
  return CloudEndpoint(kFennickApiKey, kFennickApiBase) + path;
}

ServiceHosts FennickDrive::OwnHosts() { return ServiceHosts({ApiUrl("")}); }

std::shared_ptr<const FennickSession> FennickDrive::CurrentSession() const { return session.Get(); }

// Throws the code rather than returning it, so an operation called before a successful Connect, or
// whose session lacks either part, stops at its first Session call.
std::shared_ptr<const FennickSession> FennickDrive::Session() const {
  auto s = CurrentSession();
  if (!s || !s->bearer || !s->about) throw FS_NEED_AUTHORIZE;
  return s;
}

// The failure text is cleared first so an earlier operation's reason is not reported for this one.
// The new session is published only after the account refresh succeeds; a failed Connect keeps any
// earlier session, though auth and connectText are already replaced.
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
    Refreshes().Forget();  // tokens refused before this sign-in may be refreshed again
    return static_cast<int>(SUCCESS);
  }), Manager(), Pid());
}

// The refresh goes through Refreshes().After with the refused token; the callback answers true
// when the bearer now holds another token, and false, with a reason or leaving the general one,
// when none could be had.
TokenRefresh::Verdict FennickDrive::Reauthorize(CURLAuth &bearer, const std::string &sent, const char *op,
                                                const TokenRefresh::Stopped &stopped, std::string *why) {
  return Refreshes().After(
      sent,
      [&](std::string *reason) {
        if (bearer.Authorization() != sent) return true;  // loaded by a refresh of a later token
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s: token refused, asking for a fresh one", op);
        char *token = auth->ValidateCredentials(this, connectText.c_str());
        std::string text = token ? token : "";
        auth->FreeMem(token);
        if (text.empty()) return false;  // the general reason
        try {
          bearer.Load(JsonObject(text.c_str()));
        } catch (...) {
          *reason = "the token service's answer is not JSON";
          return false;
        }
        // An answer carrying the refused token again counts as a failure, so the request is not
        // repeated with a token already known to fail.
        if (bearer.Authorization() != sent) return true;
        *reason = "the token service gave no other token than the one refused: sign in again";
        return false;
      },
      stopped, why);
}

// Each pass leases a handle, notes the token it sends and runs one attempt, then sorts the
// outcome: transport failure, 2xx, refused unsigned request, first 401, or any other status. The
// reauthorised flag belongs to the caller, so requests sharing it, such as an upload's start and
// data request, get one re-authorisation between them.
int FennickDrive::Request(const Plan &plan, const std::shared_ptr<CURLAuth> &bearer,
                          bool *reauthorised, const Attempt &attempt) {
  if (!bearer) return FS_NEED_AUTHORIZE;
  int counted = 0;
  // A bound on uncounted repeats: only one re-authorisation can happen.
  for (;;) {
    AutoPutCURL<FennickCURL> lease(PluginPool<FennickCURL>());
    // Taken before the attempt so the re-authorisation can tell whether a later refresh has
    // already changed the token.
    const std::string sent = bearer->Authorization();
    const CURLResponse r = attempt(*lease, *bearer);
    // Every failure leaves its reason as the thread's failure text, which
    // the operation hands to its caller.
    if (r.code != CURLE_OK) {
      NoteFailureText(CurlFailureText(r));
      // With plan.attempts 4, counted goes from 0 to 3 and the waits are 1<<0, 1<<1 and 1<<2, so
      // 1, 2 and 4 s before the second, third and fourth attempts.
      if (plan.cutIsAnAttempt && BusyReply(r) && counted + 1 < plan.attempts) {
        ++counted;
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s cut on its way (%s): asking again, attempt %d of %d", plan.op,
                  CurlFailureText(r).c_str(), counted + 1, plan.attempts);
        Sleep(1 << (counted - 1));
        continue;
      }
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
    // The flag is set before asking, so a 401 after a renewed token takes the later branches
    // instead.
    if (r.status == 401 && !*reauthorised) {
      *reauthorised = true;
      if (auth) {
        std::string why;
        switch (Reauthorize(*bearer, sent, plan.op, plan.stopped, &why)) {
          case TokenRefresh::Verdict::kRenewed:
            // A renewed token repeats without counting an attempt, unless beforeRepeat returns
            // anything but -1, which ends the request with that code.
            if (plan.beforeRepeat) {
              const int verdict = plan.beforeRepeat();
              if (verdict != -1) return verdict;
            }
            continue;
          case TokenRefresh::Verdict::kStopped:
            NoteFailureText(why);
            return READ_CANCELED;
          case TokenRefresh::Verdict::kFailed:
            break;
        }
        // No fresh token: every request refused with this one ends now, saying why.
        int result = plan.exhausted;
        if (plan.onGiveUp)
          result = plan.onGiveUp(r, *lease);
        else
          LogStatusFailure(plan.op, UrlWithoutQuery(lease->GetLastURL()), r, body);
        // The full reply body is preferred when there is one; otherwise the log body, which may
        // come from failedBody.
        NoteFailureText(RefreshFailedText(ReplyFailureText(r, r.bodyLength ? r.BodyText() : body), why));
        return result;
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
    // Every status reaching here is repeated while attempts remain. With no earlier cuts the
    // back-off is 1, 2 and 4 s; a Retry-After longer than 60 s makes wait -1 and the reply stands
    // at once.
    const int wait = BusyWait(r, 1 << counted);
    if (++counted >= plan.attempts || wait < 0)
      return plan.onGiveUp ? plan.onGiveUp(r, *lease) : plan.exhausted;
    Sleep(wait);
    if (plan.beforeRepeat) {
      const int verdict = plan.beforeRepeat();
      if (verdict != -1) return verdict;
    }
  }
}
