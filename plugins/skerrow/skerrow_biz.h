#pragma once
// The storage object of the skerrow cloud drive, business edition
// (SkerrowBiz), and the base of the personal edition (Skerrow, skerrow.h).
//
// Item requests go to a service endpoint that Connect discovers with the
// account token, and carry a second token the host issues for the endpoint's
// resource. The endpoint and that bearer form one ServiceState, replaced
// whole under a mutex; every request works on the snapshot it took. A 401 or
// 403 re-authorises once per request; every request refused with one token
// shares that token's one refresh (TokenRefresh): renewed, each is sent
// again; failed, each fails at once with the refresh's reason. Nothing
// leaves an operation as an exception.
//
// Operations run on the caller's thread, several at once per object, each on
// its own pooled handle.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/http/curl_logger.h"
#include "common/shared_slot.h"
#include "plugins/frame/cloud_protocol.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/busy_reply.h"
#include "plugins/frame/service_hosts.h"
#include "plugins/frame/token_refresh.h"
#include "plugins/frame/wait.h"

class CURLAuth;
class JsonObject;
class SkerrowAccountJob;

// The handle of this plug-in: the frame's cloud handle; every request sets
// its own low-speed time (kSkerrowLowSpeedSeconds) since Reset restores 20 s.
class SkerrowBizCURL : public CloudCURL {};

constexpr int kSkerrowLowSpeedSeconds = 60;

// Where item requests go and the bearer they carry; never changed once published.
struct ServiceState {
  std::string endpoint;                 // "" for the personal edition
  std::shared_ptr<CURLAuth> service;    // bearer of item requests
  std::shared_ptr<CURLAuth> account;    // bearer of discovery / the personal account job
  uint64_t generation = 0;              // raised by every refresh that renewed the service token
};

// Sizes of the upload paths; tests make them small.
struct UploadSizes {
  uint64_t sessionThreshold = 104857600;  // from this size on: an upload session
  uint64_t chunk = 10485760;              // bytes per session chunk
};

// The factor of the waits between resends of a chunk answered 5xx in the
// loaded libraries (a decimal number, 1 when unset; 0 = no waiting); unit
// tests inject their own sleeper (plugins/frame/wait.h).
constexpr const char *kSkerrowWaitScaleVariable = "QF_SKERROW_WAIT_SCALE";

class SkerrowBiz : public CloudProtocol {
 public:
  static constexpr uint32_t kCapabilities = 0x140;

  SkerrowBiz(const char *name, IProtocolManager *manager, const char *identity);

  // The account's display name (caller-buffer rule, *len = its length); 4
  // without buf, len or account job.
  int GetDisplayName(char *buf, int *len) override;
  // The account job's quota, refreshed when older than 30 s: 0; 2 when the
  // refresh failed; 2013 before Connect.
  int GetQuota(uint64_t *total, uint64_t *used) override;
  // Ignored: 0.
  int SetQuota(uint64_t total, uint64_t used) override;
  // "skerrow4b": 0.
  int GetProtocolName(const char **out) override;
  // Children of a folder (null = root), page by page, each page last entry
  // first: 0 when complete; 23 for an unsafe id; 1 otherwise.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // The item (null = root): 0; 23 for an unsafe id; 1, 2 or 6001 otherwise.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Renames the item to out->filename (newname is only logged), if-match its eTag.
  int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) override;
  // Moves the item under target (empty: the root) with the name out->filename.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // A folder entry->filename under parent (null = root); *entry = the new folder.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // Deletes the item, if-match its eTag.
  int Delete(const char *id, char **extra) override;
  int DeleteDirectory(const char *id, char **extra) override;
  // length bytes from offset into sink: 0 only when exactly those bytes
  // reached it (length 0: 0 without a request); 11 cancelled; 23 unsafe id;
  // 1 or 8 otherwise. Download threads, concurrently.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // Stores file->size bytes from source as file->filename under parent (null
  // = root), replacing a file of that name: 0 with *file filled from the
  // service's answer; 13 start again (a single PUT refused: tokens refreshed);
  // 11 cancelled; 23 unsafe name or parent; 1 otherwise.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // The sign-in text of Connect (caller-buffer rule), then SetValue(pid,
  // "pid", pid); 2013 before Connect.
  int GetCredential(char *buf, int *len) override;
  uint32_t GetCapabilities() override { return kCapabilities; }
  // Account token, discovery, service token, account job. 7003 without auth,
  // token, endpoint or service token, or when the account query fails. A
  // second Connect signs in afresh with a new account job. Host thread.
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  // "root" (caller-buffer rule); 22 for a null len.
  int GetRootId(char *buf, unsigned *len) override;

  // --- for this plug-in's own parts and its unit tests ---
  // The class's name in log lines ("SkerrowBiz", "Skerrow").
  virtual const char *ClassName() const { return "SkerrowBiz"; }
  // "<ClassName>::<operation>": the tag of an operation's log lines.
  std::string Tag(const char *operation) const { return std::string(ClassName()) + "::" + operation; }
  // The base of item URLs: the discovered endpoint (the personal base in the
  // personal edition).
  virtual std::string ServiceBase(const ServiceState &state) const;
  // The hosts that get the sign-in (ServiceHosts): the APIs' (discovery and
  // personal base), and the business endpoint the discovery named.
  ServiceHosts OwnHosts(const ServiceState &state) const;
  // The item URL of id (null = the root) on the given state: base +
  // "/drive/items/" + id, or base + "/drive/root".
  virtual std::string BuildItemUrl(const ServiceState &state, const char *id) const;
  // The current state; null before Connect.
  std::shared_ptr<const ServiceState> State() const;
  // The service token a request on `state` carries ("" for none): the key
  // of its refresh.
  static std::string SentToken(const ServiceState &state);
  // After a 401 or 403 to a request that carried `refused` (SentToken):
  // the verdict of that token's one refresh (TokenRefresh), run here or
  // waited for; *why gets the refresh's reason. Any thread.
  TokenRefresh::Verdict RefreshAuth(const std::string &refused, const TokenRefresh::Stopped &stopped,
                                    std::string *why);
  std::shared_ptr<SkerrowAccountJob> AccountJob() const;
  void SetUploadSizes(const UploadSizes &sizes);
  UploadSizes Sizes() const;

  // One request on a fresh pooled handle with the state snapshot: `send`
  // sets it up and performs it (the state's service bearer is applied
  // before, unless `signedIn` is false: an address on another host); a 401
  // or 403 refreshes once and sends again (unless `reauthorise` is false or
  // nothing was signed): a refresh that failed gives 1 at once with its
  // reason, a wait for one that `stopped` ended gives 11. With `busy`, a
  // reply it finds busy is asked again (BusyRetry). Transfer failures and
  // statuses outside 200-299 are logged and give 11 (aborted by a callback)
  // or 1; a 2xx reply goes to `success`, whose thrown AERROR is the result.
  using Send = std::function<CURLResponse(SkerrowBizCURL &, const ServiceState &)>;
  using Success = std::function<int(const CURLResponse &, const ServiceState &)>;
  // With `retryable`, a status it accepts is not logged and gives kRetryStatus.
  static constexpr int kRetryStatus = -2;
  int Request(const char *op, const Send &send, const Success &success, bool reauthorise = true,
              bool (*retryable)(long status) = nullptr, bool signedIn = true, BusyRetry *busy = nullptr,
              const TokenRefresh::Stopped &stopped = nullptr);

 protected:
  ~SkerrowBiz() override;
  int OnOption(const std::string &lowerKey, const char *value) override;

  // Asks the host for a token: the parsed answer; throws AUTH_FAILED for no
  // answer (the buffer goes back to the host on every way out).
  JsonObject AskToken(const std::string &request);
  // The service state and account job for the account token (business:
  // discovery, service token, account query). 0 or the AERROR.
  virtual int SignIn(const JsonObject &accountToken);
  // Fresh tokens after a refusal: true once a new state with another
  // service token is published; false, with the reason in *why, when none
  // came (the old service token stays). Runs as a token's one refresh.
  virtual bool Renew(std::string *why);
  // A bearer from a fresh sign-in token; the value of `current` (may be null)
  // stays when the host gives none (*why then says so).
  std::shared_ptr<CURLAuth> FreshBearer(const std::shared_ptr<CURLAuth> &current, const char *op,
                                        std::string *why);
  void Publish(std::shared_ptr<const ServiceState> next);
  // The account job of the sign-in that just succeeded.
  void InstallJob(std::shared_ptr<SkerrowAccountJob> next);
  std::atomic<uint64_t> generations{0};

  IProtocolAuth *auth = nullptr;
  std::string signInJson;

 private:
  int GetServiceEndpoint(const CURLAuth &account, std::string *resourceId, std::string *endpoint);
  // The service state for the account bearer: discovery and service token.
  int GetAuthForService(const std::shared_ptr<CURLAuth> &account,
                        std::shared_ptr<ServiceState> *out);
  int UploadSimpleItem(const char *parent, const std::shared_ptr<_FS_HANDLE> &handle,
                       ICacheIO *source, _FS_FILE_V2 *file);
  int UploadLargeItem(const char *parent, const std::shared_ptr<_FS_HANDLE> &handle,
                      ICacheIO *source, _FS_FILE_V2 *file);
  // The eTag of the record, or of a fresh lookup of id (0, else its failure).
  int ETagOf(const char *id, const _FS_FILE_V2 *file, std::string *etag);
  // PATCH of the item with the JSON text, if-match its eTag; *file = the answer.
  int PatchItem(const char *op, const char *id, const std::string &text, _FS_FILE_V2 *file);

  std::string givenName;
  std::string accessCode;    // option "access_code"; kept, read by nothing
  std::string refreshToken;  // option "refresh_token"; kept, read by nothing

  SharedSlot<const ServiceState> state;
  SharedSlot<SkerrowAccountJob> job;
  mutable std::mutex settingsMutex;
  UploadSizes sizes;
};

// Fills the record from an item document (the "remoteItem" member when it has
// one, and then no eTag): throws ACCESS_VIOLATION when "id", "name" or a
// file's "size" is missing. Pure but for the log line.
void FillData(const JsonObject &item, _FS_FILE_V2 *record);
