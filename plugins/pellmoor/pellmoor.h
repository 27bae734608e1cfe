#pragma once
// The protocol object of the pellmoor cloud drive: every file and folder is a
// node with an id; node metadata lives under the metadata URL, file contents
// under the content URL, both handed out at sign-in by the endpoint resource.
//
// Sign-in state (bearer, both URLs, account job) is one session, replaced
// whole under a mutex; every request works on the snapshot it took. A 401
// re-authorises once per refused token (TokenRefresh): threads refused with
// the same token wait for its one re-authorisation and then retry with its
// session, or fail at once with its reason when no fresh token came; the
// requests a re-authorisation (or a sign-in) makes never re-authorise
// themselves.
//
// Operations run on the caller's thread, several at once per object, each on
// its own pooled handle. Nothing leaves an operation as an exception.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/aerror.h"
#include "common/http/curl_logger.h"
#include "common/shared_slot.h"
#include "plugins/frame/cloud_protocol.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/pellmoor/name_clashes.h"
#include "plugins/pellmoor/redirect_cache.h"
#include "plugins/pellmoor/retry_policy.h"

class CURLAuth;
class JsonObject;
class PellmoorAbout;

// The handle of this plug-in: replies decoded ("deflate, gzip"), a POST stays
// a POST after a redirect, and no redirect is followed by libcurl (Read
// follows the storage redirect itself; elsewhere a 3xx is an answer).
class PellmoorCURL : public CloudCURL {
 public:
  PellmoorCURL();
};

// One sign-in's state; never changed once published.
struct PellmoorSession {
  std::string contentUrl;
  std::string metadataUrl;
  std::shared_ptr<CURLAuth> bearer;
  std::shared_ptr<PellmoorAbout> about;
  uint64_t generation = 0;  // raised by every re-authorisation that brought a fresh token
};

// What a caller adds to a retried request (Pellmoor::Request).
struct PellmoorHooks {
  std::function<int(const CURLResponse &)> inspect;
  std::function<int()> beforeRepeat;
  std::function<bool()> stopped = nullptr;
};

class Pellmoor final : public CloudProtocol {
 public:
  static constexpr uint32_t kCapabilities = 0x1340;
  static constexpr const char *kIdentity = "pellmoor.dll_1.0.8.0";

  explicit Pellmoor(IProtocolManager *manager);

  // The account name, "(" e-mail ")" when there is one; caller-buffer rule.
  int GetDisplayName(char *buf, int *len) override;
  // Quota of the account job (refreshed when older than 30 s): 0, 2 when the
  // refresh failed, 2013 before Connect.
  int GetQuota(uint64_t *total, uint64_t *used) override;
  // Nothing is kept: 0.
  int SetQuota(uint64_t, uint64_t) override { return SUCCESS; }
  // "pellmoor": 0.
  int GetProtocolName(const char **out) override;
  // Children of a folder (null = root), page by page: 0 when complete.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // Nodes changed since the checkpoint, reported to sink (may be null): 0.
  int GetChanges(IFileChanges *sink, char **extra) override;
  // The node: 0; 23 for a null or unsafe id.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Renames the node to out->filename (newname is only logged).
  int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) override;
  // Moves the node under target, then renames it to out->filename when that differs.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // A folder entry->filename under parent (null = root); *entry = the new folder.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // Moves the node to the trash.
  int Delete(const char *id, char **extra) override;
  int DeleteDirectory(const char *id, char **extra) override;
  // length bytes from offset into sink: 0 only when exactly those bytes
  // reached it; 11 cancelled; 8 otherwise. Download threads, concurrently.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // Stores file->size bytes from source as file->filename under parent (null
  // = root), over the node named by file->data or file->id when set: 0 with
  // *file filled; 13 start again (name clash: the clashing id is in file->data;
  // or a retry after bytes were taken); 11 cancelled; 9 failed.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // The auth text of Connect (caller-buffer rule); stores "lastchangeid" and
  // "pid" with the manager. 2013 before Connect.
  int GetCredential(char *buf, int *len) override;
  uint32_t GetCapabilities() override { return kCapabilities; }
  // Signs in: token from auth, endpoints, account job, first checkpoint.
  // 7003 without auth or token. Host thread.
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  // The root folder id (caller-buffer rule); 22 for a null len.
  int GetRootId(char *buf, unsigned *len) override;

  // --- for this plug-in's own parts and its unit tests ---
  // The current session; null before Connect.
  std::shared_ptr<const PellmoorSession> CurrentSession() const;
  // After a 401 to a request on `refused`: the verdict of its token's one
  // re-authorisation (TokenRefresh), run here or waited for; *why gets its
  // reason. Never nests.
  TokenRefresh::Verdict Reauthorize(const PellmoorSession &refused, const TokenRefresh::Stopped &stopped,
                                    std::string *why);
  // The checkpoint of the change feed.
  std::string Checkpoint() const;
  RedirectCache &Redirects() { return redirects; }

  // What a caller adds to a retried request. inspect sees every reply first
  // (transfer failures too): kDefault lets the policy decide, kSendAgain sends
  // again at once (not counted), anything else is the result. beforeRepeat
  // runs after a re-authorisation or back-off: kDefault sends again, anything
  // else is the result. stopped ends a wait for another request's
  // re-authorisation (a transfer the host cancelled): the result is 11.
  static constexpr int kDefault = -1;
  static constexpr int kSendAgain = -2;
  using Hooks = PellmoorHooks;
  using Send = std::function<CURLResponse(PellmoorCURL &, const PellmoorSession &)>;
  using Success = std::function<int(const CURLResponse &, const PellmoorSession &)>;

  // One request with the retries of `policy`: `send` performs it on a fresh
  // pooled handle for the session, `success` turns a 2xx reply into the
  // result (a thrown AERROR is the result). On `fixed` (a session being
  // opened) nothing re-authorises; otherwise each pass takes the current one.
  int Request(const RetryPolicy &policy, const char *op, const PellmoorSession *fixed,
              const Send &send, const Success &success, const Hooks &hooks = Hooks());

 private:
  ~Pellmoor() override;
  int OnOption(const std::string &lowerKey, const char *value) override;

  // Endpoints and account job for the bearer; publishes a new session. The
  // requests it makes do not re-authorise.
  int OpenSession(std::shared_ptr<CURLAuth> bearer);
  int GetEndPoints(CURLAuth &bearer, bool *customerExists, std::string *content,
                   std::string *metadata);
  void Publish(std::shared_ptr<const PellmoorSession> session);

  // One request loop of Upload. *gaveUp: 0; kGaveUp when the back-offs ran
  // out with nothing taken from the source; kNodeGone when the node to
  // overwrite no longer exists (404; the result is the policy's gave-up one
  // with nothing taken, else 13).
  int UploadAttempts(const std::string &url, const char *method, const std::string &metadata,
                     const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                     _FS_FILE_V2 *file, const RetryPolicy &policy, bool overwrite, int flag,
                     int *gaveUp);
  static constexpr int kGaveUp = 1;
  static constexpr int kNodeGone = 2;
  int FeedOnce(IFileChanges *sink, bool *end);

  SharedSlot<const PellmoorSession> session;
  std::atomic<uint64_t> generations{0};

  IProtocolAuth *auth = nullptr;
  std::string authText;
  mutable std::mutex checkpointMutex;
  std::string checkpoint;  // m_lastCheckPointForChanges
  std::atomic<bool> agent{false};
  RedirectCache redirects;
  NameClashes clashes;
};

// Fills the record from a node document: false (record untouched) when "id",
// "createdDate", "modifiedDate" or "kind" is missing or not a text; throws
// ACCESS_VIOLATION for a file whose "contentProperties" has no "size".
bool FillData(const JsonObject &node, _FS_FILE_V2 *record);
