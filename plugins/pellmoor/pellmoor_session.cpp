// Sign-in, sessions, re-authorisation and the retried request.
#include <curl/curl.h>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/busy_reply.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/service_hosts.h"
#include "plugins/frame/url_path.h"
#include "plugins/pellmoor/pellmoor.h"
#include "plugins/pellmoor/pellmoor_about.h"
#include "plugins/pellmoor/pellmoor_hosts.h"

// Each pooled handle asks for compressed replies and does not follow redirects itself, so a 302
// reaches the caller's send and inspect, as Read handles it.
PellmoorCURL::PellmoorCURL() {
  if (CURL *h = GetHandle()) {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "deflate, gzip");
    curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
}

Pellmoor::Pellmoor(IProtocolManager *manager)
    : CloudProtocol(manager, kIdentity, PluginPool<PellmoorCURL>(), kPellmoorWaitScaleVariable) {}

Pellmoor::~Pellmoor() = default;

// Sessions are replaced whole. A request keeps the shared_ptr it took, so a Publish meanwhile does
// not change the session in use.
std::shared_ptr<const PellmoorSession> Pellmoor::CurrentSession() const { return session.Get(); }

void Pellmoor::Publish(std::shared_ptr<const PellmoorSession> next) { session.Set(std::move(next)); }

// Returns a copy taken under the lock, since FeedOnce and OnOption write checkpoint from other
// calls.
std::string Pellmoor::Checkpoint() const {
  std::lock_guard<std::mutex> lock(checkpointMutex);
  return checkpoint;
}

// Clears the pending failure text, then keeps auth and its text for Reauthorize, turns the token
// into a bearer and opens a session.
int Pellmoor::Connect(IProtocolAuth *authIn, const char *authjson) {
  NoteFailureText(std::string());
  return ReportConnectFailure(GuardedCall([&] {
    if (!authIn) return static_cast<int>(AUTH_FAILED);
    auth = authIn;
    authText = authjson ? authjson : "";
    char *token = auth->ValidateCredentials(this, authText.c_str());
    if (!token) {
      NoteFailureText(kNoTokenText);
      return static_cast<int>(AUTH_FAILED);
    }
    std::shared_ptr<CURLAuth> bearer;
    try {
      bearer = std::make_shared<CURLAuth>(JsonObject(token));
    } catch (...) {
      // The token is freed on both paths: here before rethrowing, and below after a successful
      // parse.
      auth->FreeMem(token);
      throw;
    }
    auth->FreeMem(token);
    const int rc = OpenSession(bearer);
    if (rc != SUCCESS) return rc;
    Refreshes().Forget();  // tokens refused before this sign-in may be refreshed again
    // Only a non-agent instance with no checkpoint yet runs the feed once with a null sink. The
    // checkpoint moves without reporting anything, and the result is ignored.
    if (!agent.load() && Checkpoint().empty()) GetChanges(nullptr, nullptr);
    return static_cast<int>(SUCCESS);
  }), Manager(), Pid());
}

// Nothing is published unless both the endpoints and the about data load. The session carries the
// generation counter's value at publish time.
int Pellmoor::OpenSession(std::shared_ptr<CURLAuth> bearer) {
  auto next = std::make_shared<PellmoorSession>();
  next->bearer = std::move(bearer);
  bool customerExists = false;
  const int rc = GetEndPoints(*next->bearer, &customerExists, &next->contentUrl, &next->metadataUrl);
  if (rc != SUCCESS) return rc;
  auto about = std::make_shared<PellmoorAbout>(*this, next->metadataUrl);
  const int loaded = about->Load(*next);
  if (loaded != SUCCESS) return loaded;
  next->about = std::move(about);
  next->generation = generations.load();
  Publish(std::move(next));
  return SUCCESS;
}

int Pellmoor::GetEndPoints(CURLAuth &bearer, bool *customerExists, std::string *content,
                           std::string *metadata) {
  static const char *const op = "Pellmoor::GetEndPoints";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s called", op);
  AutoPutCURL<PellmoorCURL> lease(PluginPool<PellmoorCURL>());
  lease->SetURL((CloudEndpoint(kPellmoorDriveKey, kPellmoorDriveHost) + "/drive/v1/account/endpoint").c_str());
  bearer.Apply(&*lease);
  const CURLResponse r = lease->Perform();
  const int outcome = RequestOutcome(op, *lease, r);
  // A write error during the transfer maps to READ_CANCELED; every other failure maps to FAILED.
  if (outcome != SUCCESS) return r.code == CURLE_WRITE_ERROR ? READ_CANCELED : FAILED;
  const std::string drive = CloudEndpoint(kPellmoorDriveKey, kPellmoorDriveHost);
  return ReadingReply(op, UrlWithoutQuery(lease->GetLastURL()), [&] {
    // A missing body is parsed as empty text.
    JsonObject reply(r.body ? r.body.get() : "", static_cast<int>(r.bodyLength));
    *customerExists = reply.Get("/customerExists").AsBool();
    *content = reply.Get("/contentUrl").AsString();
    *metadata = reply.Get("/metadataUrl").AsString();
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s customerExists[%s], contentUrl[%s], metadataUrl[%s]", op,
              *customerExists ? "true" : "false", content->c_str(), metadata->c_str());
    // Hosts the service names here are its own: both URLs get the bearer,
    // the content URL the files' bytes too.
    ServiceHosts hosts({drive, CloudEndpoint(kPellmoorProfileKey, kPellmoorProfileHost)});
    // Both URLs must pass AcceptNamedAtSignIn against the drive and profile hosts, or sign-in
    // fails.
    if (!AcceptNamedAtSignIn(op, "a content URL", *content, &hosts) ||
        !AcceptNamedAtSignIn(op, "a metadata URL", *metadata, &hosts))
      return static_cast<int>(FAILED);
    if (!*customerExists) NoteFailureText("the service knows no drive of this account");
    // An account without a drive fails sign-in even when both URLs were accepted.
    return *customerExists ? static_cast<int>(SUCCESS) : static_cast<int>(FAILED);
  });
}

TokenRefresh::Verdict Pellmoor::Reauthorize(const PellmoorSession &refused, const TokenRefresh::Stopped &stopped,
                                            std::string *why) {
  static const char *const op = "Pellmoor::Reauthorize";
  // The refused Authorization header is the key for Refreshes().After. The lambda below is the
  // refresh itself and returns true only when a different header is available.
  const std::string sent = refused.bearer ? refused.bearer->Authorization() : std::string();
  return Refreshes().After(
      sent,
      [&](std::string *reason) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s token refused: signing in again", op);
        const auto current = CurrentSession();
        // The old header stays when no new token comes (CURLAuth::Load).
        auto bearer = std::make_shared<CURLAuth>();
        if (current && current->bearer && current->bearer->HasAuthorization())
          bearer->SetAuthorization(current->bearer->Authorization());
        char *token = auth ? auth->ValidateCredentials(this, authText.c_str()) : nullptr;
        if (token) {
          try {
            bearer->Load(JsonObject(token));
          } catch (...) {
            FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s token is not JSON", op);
            *reason = "the token service's answer is not JSON";
          }
          auth->FreeMem(token);
        }
        // Covers both cases: no token came, or the same token came back. A reason is set only when
        // a token arrived and no parse reason was set already.
        if (bearer->Authorization() == sent) {
          if (token && reason->empty())
            *reason = "the token service gave no other token than the one refused: sign in again";
          return false;  // nothing to send again with
        }
        // The counter is bumped before OpenSession, so both the new session and the fallback below
        // carry the new number.
        generations.fetch_add(1);
        if (OpenSession(bearer) != SUCCESS && current) {
          // Endpoints or account unreachable: the new token with the old URLs.
          auto kept = std::make_shared<PellmoorSession>(*current);
          kept->bearer = bearer;
          kept->generation = generations.load();
          Publish(std::move(kept));
        }
        // Answers true even when OpenSession failed with no current session to keep; in that case
        // nothing new is published.
        return true;
      },
      stopped, why);
}

int Pellmoor::Request(const RetryPolicy &policy, const char *op, const PellmoorSession *fixed,
                      const Send &send, const Success &success, const Hooks &hooks) {
  int backOffs = 0;
  // With a fixed session no re-authorisation is tried, because every pass uses that session
  // whatever is published.
  int reauthorizations = fixed ? 0 : policy.reauthorizations;
  // A bound on replies that send again at once (redirects), whatever a hook does.
  for (int passes = 0; passes < 64; ++passes) {
    std::shared_ptr<const PellmoorSession> current;
    if (!fixed) {
      // Fetched again on each pass, so the pass after a Reauthorize sends with the newly published
      // bearer.
      current = CurrentSession();
      if (!current) return FS_NEED_AUTHORIZE;
    }
    const PellmoorSession &s = fixed ? *fixed : *current;
    AutoPutCURL<PellmoorCURL> lease(PluginPool<PellmoorCURL>());
    const CURLResponse r = send(*lease, s);
    if (hooks.inspect) {
      const int verdict = hooks.inspect(r);
      // Sending again at once skips both the back-off and the re-authorisation counts; only the
      // 64-pass bound limits it.
      if (verdict == kSendAgain) continue;
      if (verdict != kDefault) return verdict;
    }
    // A cut on the way backs off where the variant says so.
    const bool cut = r.code != CURLE_OK && policy.cutsBackOff && BusyReply(r);
    if (r.code != CURLE_OK && !cut) {
      LogCurlFailure(op, UrlWithoutQuery(lease->GetLastURL()), r);
      // A write error, as when a callback stops the transfer, maps to transportStopped; other
      // transport failures map to transport.
      return r.code == CURLE_WRITE_ERROR ? policy.transportStopped : policy.transport;
    }
    // A cut never counts as success, so only a transfer with CURLE_OK and a 2xx status reaches
    // success.
    if (!cut && r.status >= 200 && r.status <= 299)
      return ReadingReply(op, UrlWithoutQuery(lease->GetLastURL()), [&] { return success(r, s); });
    // The reason of this reply stays pending for the caller (noted after the
    // re-authorisation's own requests): a request that gives up or asks the
    // host to start the file again says why.
    const std::string why = CloudFailureText(r);
    // Once the re-authorisations are spent, a 401 goes to the back-off test and otherwise ends
    // with policy.other.
    if (r.status == 401 && reauthorizations > 0) {
      --reauthorizations;
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s: Refresh Auth and Try again", op);
      std::string whyNot;
      const TokenRefresh::Verdict verdict = Reauthorize(s, hooks.stopped, &whyNot);
      if (verdict == TokenRefresh::Verdict::kStopped) {
        NoteFailureText(whyNot);
        return READ_CANCELED;
      }
      if (verdict == TokenRefresh::Verdict::kFailed) {
        // No fresh token: every request refused with this one ends now, saying why.
        LogStatusFailure(op, UrlWithoutQuery(lease->GetLastURL()), r, BodyForLog(r, 1024));
        NoteFailureText(RefreshFailedText(why, whyNot));
        return policy.other;
      }
    } else if (cut || policy.backOff(r.status)) {
      ++backOffs;
      // The default handed to BusyWait doubles per back-off: 2, 4 and 8 seconds for the first
      // three.
      const int seconds = BusyWait(r, 1 << backOffs);
      if (seconds < 0) {
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s the service asks to wait %d s : %s : %s", op, RetryAfterSeconds(r),
                  UrlWithoutQuery(lease->GetLastURL()).c_str(), why.c_str());
        NoteFailureText(why);
        return policy.gaveUp;
      }
      FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s backoff for %d second(s)", op, seconds);
      Sleep(seconds);
      // Checked after the sleep, so the last wait is still slept before giving up.
      if (backOffs >= kMaxBackOffs) {
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s gave up after %d back-offs : %s : %s", op, backOffs,
                  UrlWithoutQuery(lease->GetLastURL()).c_str(), why.c_str());
        NoteFailureText(why);
        return policy.gaveUp;
      }
    } else {
      // Without the query: a storage URL carries its signature there.
      LogStatusFailure(op, UrlWithoutQuery(lease->GetLastURL()), r, BodyForLog(r, 1024));
      return policy.other;
    }
    // This reply's reason stays noted for the caller if a later pass ends without noting its own.
    NoteFailureText(why);
    if (hooks.beforeRepeat) {
      const int verdict = hooks.beforeRepeat();
      if (verdict != kDefault) return verdict;
    }
  }
  // Reached after 64 passes with neither success nor a final failure.
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s answered again and again without an end", op);
  NoteFailureText("the service answered again and again without an end");
  return policy.other;
}
