#pragma once
// A cloud protocol object for services that take the token Connect is given
// as it stands: the bearer is never refreshed and no new token is asked for
// (a refused token fails the request; the host signs in again and calls
// Connect once more). Each Connect builds a new session (bearer and account
// job) and publishes it only when the account query succeeded; operations
// work on the session they took at their start.
//
// A plug-in derives from PooledTokenProtocol with its handle class, makes its
// account job in NewAccount and implements the item operations (ItemRequest
// and ReadRange carry their requests); the shared slots below follow one
// rule for every such plug-in:
//   GetDisplayName  "<name>(<second>)"; 4 for a null buffer or length; 2013
//                   before Connect
//   GetQuota        the account job's figures, refreshed when older than 30 s:
//                   0; 2 when the refresh failed; 2013 before Connect
//   SetQuota        0, nothing kept
//   GetCredential   the sign-in text of Connect (caller-buffer rule), then
//                   reports the pid; 2013 before Connect
//   GetRootId       the account job's root id; 22 for a null length
//   SetFileTime     6: the services keep their own times
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/aerror.h"
#include "common/http/curl_response.h"
#include "common/json_object.h"
#include "common/shared_slot.h"
#include "plugins/frame/about.h"
#include "plugins/frame/busy_reply.h"
#include "plugins/frame/cloud_protocol.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/request_outcome.h"

class CURLAuth;
class JsonObject;

// A pooled handle leased for one request, whatever the plug-in's handle class.
class CloudLease {
 public:
  virtual ~CloudLease() = default;
  virtual CloudCURL &Handle() = 0;
  CloudCURL *operator->() { return &Handle(); }
};

template <typename T>
class PooledLease final : public CloudLease {
 public:
  PooledLease() : lease(PluginPool<T>()) {}
  CloudCURL &Handle() override { return *lease; }

 private:
  AutoPutCURL<T> lease;
};

class TokenProtocol;

// The account job of such a service: one request (Query) that reads the
// names, the figures and the root id. A query that fails keeps the values it
// had and is tried again at the next GetQuota.
class AccountJob : public About {
 public:
  // Sends through owner with bearer; the root id is fixed.
  AccountJob(const TokenProtocol &owner, std::shared_ptr<CURLAuth> bearer, std::string rootId,
             Clock clock = SteadyNow);

  // Runs Query: its result (0, or the AERROR it answered or raised) is kept
  // for LastResult; a success notes the time. Never throws.
  void Process(int code) override;
  int LastResult() const;
  std::string GetRootId() const override { return rootId; }

 protected:
  // The account request and the reading of its answer: 0, or an AERROR
  // (answered or raised). Any thread.
  virtual int Query() = 0;

  // The answer of a GET of url with the bearer, parsed. Throws
  // ACCESS_VIOLATION when the request failed, JSON_PARSE_FAILED for no JSON.
  JsonObject Ask(const std::string &url) const;
  // True until KeepAccount has kept a non-empty account id: the names are
  // read from the first answer only.
  bool NamesWanted() const;
  void KeepAccount(const std::string &id, const std::string &displayName, const std::string &email);

 private:
  const TokenProtocol &owner;
  const std::shared_ptr<CURLAuth> bearer;
  const std::string rootId;
  mutable std::mutex mutex;
  int last = 0;
  std::string accountId;  // "" until the first answer
};

// One sign-in: never changed once published.
struct TokenSession {
  std::shared_ptr<CURLAuth> bearer;
  std::shared_ptr<AccountJob> account;
};

class TokenProtocol : public CloudProtocol {
 public:
  TokenProtocol(IProtocolManager *manager, const char *identity, CURLQueueBase &pool,
                const char *protocolName, uint32_t capabilities);

  int GetDisplayName(char *buf, int *len) override;
  int GetQuota(uint64_t *total, uint64_t *used) override;
  int SetQuota(uint64_t total, uint64_t used) override;
  int GetProtocolName(const char **out) override;
  int GetCredential(char *buf, int *len) override;
  uint32_t GetCapabilities() override { return capabilities; }
  // Keeps auth and the text; parses the text (6001 when it is no JSON), makes
  // the bearer from "/results/access_token" (OnBearer may add to it) and the
  // account job, whose query must succeed (else its error, 2 as a rule, and
  // the earlier session stays). Host thread, before transfers.
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  int GetRootId(char *buf, unsigned *len) override;

  // The current session; null before Connect. Any thread.
  std::shared_ptr<const TokenSession> Session() const { return session.Get(); }
  // A pooled handle of the plug-in's own class, for one request.
  virtual std::unique_ptr<CloudLease> Lease() const = 0;

  // One request on a fresh lease: `prepare` sets URL, method, parameters and
  // headers, then the session's bearer is applied and `perform` runs it. The
  // outcome is logged in the house formats with `op`: 0 for a 2xx reply, 1
  // otherwise. *reply gets the reply (when given). With `busy` (requests
  // that change nothing), a reply it finds busy is asked again on a fresh
  // lease (BusyRetry) and only the last one judged.
  template <typename Prepare, typename Perform>
  int Send(const char *op, const CURLAuth &bearer, Prepare prepare, Perform perform,
           CURLResponse *reply, BusyRetry *busy = nullptr) const {
    for (;;) {
      std::unique_ptr<CloudLease> lease = Lease();
      CloudCURL &h = lease->Handle();
      prepare(h);
      ApplyBearer(bearer, h);
      CURLResponse r = perform(h);
      if (busy && busy->Again(r, h.GetLastURL())) continue;
      const int rc = Judge(op, h, r);
      if (reply) *reply = std::move(r);
      return rc;
    }
  }

  // A ranged GET of `url` streamed into sink with the current session's
  // bearer (every redirect followed, the bearer sent to the first host only):
  // 0 when exactly [offset, offset + length) reached the sink; 11 cancelled;
  // 8 any other failure; 2013 before Connect. Length 0 answers 0 with no
  // request. Any thread.
  int ReadRange(const char *op, const std::string &url, uint64_t offset, uint64_t length,
                const std::shared_ptr<_FS_HANDLE> &handle, IFetchCallback *sink) const;

  // How a plug-in fills a record from an item object of its service.
  using ItemFill = void (*)(const JsonObject &item, _FS_FILE_V2 *record);
  // One request on the current session that changes or reads an item (Send
  // with `prepare` and `perform`): on a 2xx reply *out, when given, is filled
  // from the answer with fill (FillFromReply). 0; 22 when the request failed;
  // 2013 before Connect; throws as FillFromReply. Any thread.
  template <typename Prepare, typename Perform>
  int ItemRequest(const char *op, Prepare prepare, Perform perform, _FS_FILE_V2 *out = nullptr,
                  ItemFill fill = nullptr) const;

 protected:
  ~TokenProtocol() override;

  // Adds what a service wants on every request beyond the bearer (query
  // parameters from the sign-in document). Nothing in the base.
  virtual void OnBearer(CURLAuth &bearer, const JsonObject &signin);
  // A new account job that sends with this bearer.
  virtual std::shared_ptr<AccountJob> NewAccount(std::shared_ptr<CURLAuth> bearer) = 0;

 private:
  static void ApplyBearer(const CURLAuth &bearer, CloudCURL &handle);
  static int Judge(const char *op, CloudCURL &handle, const CURLResponse &reply);

  const char *const protocolName;
  const uint32_t capabilities;
  SharedSlot<const TokenSession> session;
  mutable std::mutex authMutex;  // guards auth and authText
  IProtocolAuth *auth = nullptr;  // kept, never called
  std::string authText;
};

// The reply body parsed; throws JSON_PARSE_FAILED when it is no JSON (logged,
// and kNotJsonText pending). The text is logged at DEBUG with `op`.
JsonObject ParseReply(const char *op, const CURLResponse &reply);

// Fills *record from the reply's JSON document with fill(document, record):
// *record changes only when fill returns (it throws for a missing member:
// logged, kNotAnItemText pending). Throws JSON_PARSE_FAILED when the reply is
// no JSON.
template <typename Fill>
void FillFromReply(const char *op, const CURLResponse &reply, _FS_FILE_V2 *record, Fill fill) {
  _FS_FILE_V2 filled = *record;
  const JsonObject document = ParseReply(op, reply);
  try {
    fill(document, &filled);
  } catch (...) {
    NoteUnreadableReply(op, kNotAnItemText, std::string());
    throw;
  }
  *record = filled;
}

// Maps a frame transfer result to what an Upload answers: 0 and 11 stay,
// every other failure (source or request) is 9.
int UploadResult(int frameResult);

template <typename Prepare, typename Perform>
int TokenProtocol::ItemRequest(const char *op, Prepare prepare, Perform perform, _FS_FILE_V2 *out,
                               ItemFill fill) const {
  const auto s = Session();
  if (!s) return FS_NEED_AUTHORIZE;
  CURLResponse reply;
  if (Send(op, *s->bearer, prepare, perform, &reply) != SUCCESS) return ACCESS_DENIED;
  if (out && fill) FillFromReply(op, reply, out, fill);
  return SUCCESS;
}

// A token protocol object over its library's own handle class: the pool
// and the lease of that class.
template <typename Handle>
class PooledTokenProtocol : public TokenProtocol {
 public:
  PooledTokenProtocol(IProtocolManager *manager, const char *identity, const char *protocolName,
                      uint32_t capabilities)
      : TokenProtocol(manager, identity, PluginPool<Handle>(), protocolName, capabilities) {}

  std::unique_ptr<CloudLease> Lease() const override { return std::make_unique<PooledLease<Handle>>(); }

 protected:
  ~PooledTokenProtocol() override = default;
};
