/*
 * Implements the shared slots of token-based cloud plug-ins. Connect builds a bearer and an
 * account job from the sign-in text, runs the account query once and publishes the session only if
 * it succeeds. The other slots take the session through Session() and answer FS_NEED_AUTHORIZE
 * before one exists. AccountJob keeps its last result and account id under its own mutex, because
 * the query and the readers can run on different threads. ReadRange streams a ranged GET into a
 * sink, and ParseReply and UploadResult translate replies and results for the plug-ins.
 */
#include "plugins/frame/token_protocol.h"

#include <curl/curl.h>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/byte_range.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/transfer_callbacks.h"

AccountJob::AccountJob(const TokenProtocol &owner_, std::shared_ptr<CURLAuth> bearer_, std::string rootId_,
                       Clock clock)
    : About(std::move(clock)), owner(owner_), bearer(std::move(bearer_)), rootId(std::move(rootId_)) {}

void AccountJob::Process(int) {
  // GuardedCall yields Query's result, or the AERROR it raised, so Process itself does not throw.
  int rc = GuardedCall([&] { return Query(); });
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The result is stored under the mutex because LastResult may be read from another thread.
    last = rc;
  }
  // Only a success notes the refresh time, so a failed query is tried again at the next GetQuota.
  if (rc == SUCCESS) MarkRefreshed();
}

int AccountJob::LastResult() const {
  std::lock_guard<std::mutex> lock(mutex);
  return last;
}

JsonObject AccountJob::Ask(const std::string &url) const {
  static const char *const op = "About::Process";
  CURLResponse reply;
  const int rc = owner.Send(
      op, *bearer, [&](CloudCURL &h) { h.SetURL(url.c_str()); },
      [](CloudCURL &h) { return h.Perform(); }, &reply);
  // Send has already logged the failure and noted its text; any failed request becomes
  // ACCESS_VIOLATION here.
  if (rc != SUCCESS) throw ACCESS_VIOLATION;
  return ParseReply(op, reply);
}

bool AccountJob::NamesWanted() const {
  std::lock_guard<std::mutex> lock(mutex);
  return accountId.empty();
}

void AccountJob::KeepAccount(const std::string &id, const std::string &displayName,
                             const std::string &email) {
  SetAccount(displayName, email);
  std::lock_guard<std::mutex> lock(mutex);
  // Once id is non-empty, NamesWanted answers false and later answers are not read for names; an
  // empty id keeps it true.
  accountId = id;
}

TokenProtocol::TokenProtocol(IProtocolManager *manager, const char *identity, CURLQueueBase &pool,
                             const char *protocolName_, uint32_t capabilities_)
    : CloudProtocol(manager, identity, pool), protocolName(protocolName_), capabilities(capabilities_) {}

TokenProtocol::~TokenProtocol() = default;

int TokenProtocol::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] {
    // Both buf and len are checked before the session, so a null buffer answers INVALID_PARAMETER
    // even before Connect.
    if (!buf || !len) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);
    // For a display name X and a second name Y, the text is "X(Y)".
    const std::string text = s->account->GetDisplayName() + "(" + s->account->GetEmail() + ")";
    return CopyTextToBuffer(text, buf, len, BufferRule::KeepLength);
  });
}

int TokenProtocol::GetQuota(uint64_t *total, uint64_t *used) {
  return GuardedCall([&] {
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);
    // A refresh that fails leaves the figures as they were: say so.
    s->account->GetQuota(total, used);
    // The figures are written even when the refresh failed; only the result tells the caller they
    // may be stale.
    return s->account->LastResult() == SUCCESS ? static_cast<int>(SUCCESS)
                                               : static_cast<int>(ACCESS_VIOLATION);
  });
}

int TokenProtocol::SetQuota(uint64_t, uint64_t) { return SUCCESS; }

int TokenProtocol::GetProtocolName(const char **out) {
  // A null out is ignored and still answers SUCCESS.
  if (out) *out = protocolName;
  return SUCCESS;
}

int TokenProtocol::GetCredential(char *buf, int *len) {
  return GuardedCall([&] {
    if (!Session()) return static_cast<int>(FS_NEED_AUTHORIZE);
    std::string text;
    {
      // authText is copied under authMutex because Connect may replace it at the same time.
      std::lock_guard<std::mutex> lock(authMutex);
      text = authText;
    }
    const int rc = CopyTextToBuffer(text, buf, len, BufferRule::KeepLength);
    // The pid is reported only after a successful copy, so a buffer that is too small reports
    // nothing.
    if (rc == SUCCESS) ReportPid();
    return rc;
  });
}

int TokenProtocol::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    // A null len answers ACCESS_DENIED, and does so before the session check; buf is left to
    // CopyTextToBuffer.
    if (!len) return static_cast<int>(ACCESS_DENIED);
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);
    return CopyTextToBuffer(s->account->GetRootId(), buf, len, BufferRule::KeepLength);
  });
}

void TokenProtocol::OnBearer(CURLAuth &, const JsonObject &) {}

int TokenProtocol::Connect(IProtocolAuth *auth_, const char *authjson) {
  // Clears any pending text, so only texts from this attempt remain.
  NoteFailureText(std::string());
  return ReportConnectFailure(GuardedCall([&] {
    const std::string text = authjson ? authjson : "";
    {
      std::lock_guard<std::mutex> lock(authMutex);
      // auth and the text are replaced before parsing, so even a failed Connect changes them while
      // the earlier session stays.
      auth = auth_;
      authText = text;
    }
    const JsonObject signin(text.c_str());  // 6001 when it is no JSON
    auto bearer = std::make_shared<CURLAuth>(signin);
    OnBearer(*bearer, signin);
    auto next = std::make_shared<TokenSession>();
    next->bearer = bearer;
    next->account = NewAccount(bearer);
    // The account query runs here, on the calling thread; because Process returns nothing, its
    // outcome is read back through LastResult.
    next->account->Process(0);
    const int rc = next->account->LastResult();
    if (rc != SUCCESS) return rc;
    // Operations that already took the earlier session keep it through their own shared_ptr.
    session.Set(std::move(next));
    return static_cast<int>(SUCCESS);
  }), Manager(), Pid());
}

void TokenProtocol::ApplyBearer(const CURLAuth &bearer, CloudCURL &handle) { bearer.Apply(&handle); }

int TokenProtocol::Judge(const char *op, CloudCURL &handle, const CURLResponse &reply) {
  // Every result other than SUCCESS, READ_CANCELED included, becomes FAILED.
  return RequestOutcome(op, handle, reply) == SUCCESS ? SUCCESS : FAILED;
}

int TokenProtocol::ReadRange(const char *op, const std::string &url, uint64_t offset, uint64_t length,
                             const std::shared_ptr<_FS_HANDLE> &handle, IFetchCallback *sink) const {
  const auto s = Session();
  if (!s) return FS_NEED_AUTHORIZE;
  // A cancelled handle is answered before a lease is taken.
  if (handle && handle->Cancelled()) return READ_CANCELED;
  if (NothingToRead(sink, offset, length)) return SUCCESS;
  if (!sink) return INVALID_PARAMETER;
  std::unique_ptr<CloudLease> lease = Lease();
  CloudCURL &h = lease->Handle();
  h.SetURL(url.c_str());
  SetByteRange(h, offset, length, WholeFileRead(sink, offset));
  s->bearer->Apply(&h);
  h.SetSpeedLimit(SpeedLimit());
  // libcurl sends a header of ours named Authorization to the first host
  // only; a redirect elsewhere (a content server) gets no bearer.
  if (CURL *raw = h.GetHandle()) curl_easy_setopt(raw, CURLOPT_UNRESTRICTED_AUTH, 0L);
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s offset %llu, length %llu, limit %lld", op,
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length),
            static_cast<long long>(SpeedLimit()));
  DownloadWriteContext ctx(offset, length, handle, sink, h.GetHandle());
  const CURLResponse r = h.Perform(DownloadWriteCallback, &ctx);
  // FinishDownload judges the transfer together with the range context.
  const int rc = FinishDownload(op, ctx, r, h);
  if (rc == SUCCESS || rc == READ_CANCELED) return rc;
  // Only SUCCESS and READ_CANCELED pass through; every other failure becomes FILE_READ_FAILED.
  return FILE_READ_FAILED;
}

JsonObject ParseReply(const char *op, const CURLResponse &reply) {
  const std::string text = reply.BodyText();
  // The whole body is logged at DEBUG level, before parsing.
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s json [%s]", op, text.c_str());
  try {
    return JsonObject(text.data(), static_cast<int>(text.size()));
  } catch (...) {
    // A reply cut short without a length header arrives "whole" to libcurl.
    NoteUnreadableReply(op, kNotJsonText, std::string());
    // The same exception is rethrown after the note, so the caller still sees the parse failure.
    throw;
  }
}


int UploadResult(int frameResult) {
  // For example, FAILED (1) becomes FILE_WRITE_FAILED.
  if (frameResult == SUCCESS || frameResult == READ_CANCELED) return frameResult;
  return FILE_WRITE_FAILED;
}
