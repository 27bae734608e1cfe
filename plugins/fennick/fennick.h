#pragma once
// The protocol object of the fennick cloud drive: every file and folder is an
// item with an opaque id and one or more parent folders; folders are items of
// the folder MIME type; the service's own documents (no file content) are
// shown to the host as small Internet-shortcut files holding their link.
//
// Sign-in state (bearer header and account job) is one session, replaced
// whole under a mutex by Connect; each operation works on the snapshot it
// took. Every request follows one rule (Request): a transfer failure ends the
// operation at once; a 2xx is the operation's success; the first 401 of an
// operation call asks the host for a fresh token (IProtocolAuth), once for
// every request refused with the same token (TokenRefresh), and sends again
// uncounted, or fails at once with the refresh's reason when none came; any
// other status (and a second 401) is a failed attempt, waited out 1, 2, 4, 8
// and 16 s (longer when the reply's Retry-After asks it), the sixth failing
// the operation.
//
// Operations run on the caller's thread, several at once per object, each
// attempt on its own pooled handle. Nothing leaves an operation as an
// exception.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/shared_slot.h"
#include "plugins/frame/cloud_protocol.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/service_hosts.h"
#include "plugins/frame/wait.h"

class CURLAuth;
class FennickAbout;
class JsonObject;

// The handle of this plug-in: replies in any encoding libcurl can decode.
class FennickCURL : public CloudCURL {};

// The plug-in data of a file record, handed back to Read through the
// transfer handle. The tag tells it from any other plug-in's data.
struct FennickFileData {
  static constexpr uint32_t kTag = 0x464E4B31;  // "FNK1"
  uint32_t tag = kTag;
  std::string downloadUrl;  // an ordinary file's content; "" for a native document
  std::string content;      // a native document's shortcut text
};

// One sign-in's state; never changed once published (the bearer guards itself).
struct FennickSession {
  std::shared_ptr<CURLAuth> bearer;
  std::shared_ptr<FennickAbout> about;
};

class FennickDrive final : public CloudProtocol {
 public:
  static constexpr uint32_t kCapabilities = 0x45;
  static constexpr const char *kIdentity = "fennick.dll_1.0.7.0";
  static constexpr int kAttempts = 6;  // counted attempts of one request

  explicit FennickDrive(IProtocolManager *manager);

  // name "(" e-mail ")": caller-buffer rule; 2013 before Connect.
  int GetDisplayName(char *buf, int *len) override;
  // Quota of the account job, refreshed when older than 30 s (both null:
  // now): 0; 2 when the refresh failed; 2013 before Connect.
  int GetQuota(uint64_t *total, uint64_t *used) override;
  // "gdrive": 0.
  int GetProtocolName(const char **out) override;
  // The items of a folder (null = root; the root also lists what is shared
  // with the account), page by page: 0 when complete; 1 a failed page; 2 a
  // page without "items" or an item without "parents"; 23 an unsafe id.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // Folders changed since the change position (sink may be null): 0, or the
  // error of a malformed page (nothing reported then).
  int GetChanges(IFileChanges *sink, char **extra) override;
  // The item: 0; 1 failed; 2 a malformed item; 23 an unsafe id.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Renames the item to out->filename (newname is not read): 0 with *out
  // refilled; 22 failed.
  int Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) override;
  // Moves the item into target, titled out->filename: 0 with *out refilled; 22.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // A folder entry->filename in parent (null = root): 0 with *entry the new
  // folder; 19 failed.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // Deletes the item, one attempt: 0; 17 unknown (404); 22 otherwise.
  int Delete(const char *id, char **extra) override;
  int DeleteDirectory(const char *id, char **extra) override;
  // length bytes from offset into sink: 0 only when exactly those bytes
  // reached it, each offset once; 11 cancelled; 8 otherwise. A download
  // address off the API's host gets no sign-in. Download threads, concurrently.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // Stores file->size bytes from source as file->filename in parent (null =
  // root), as new content of file->id when set: 0 with *file refilled; 13
  // start the file again (an attempt failed after bytes were taken); 11
  // cancelled; 9 failed (*extra holds the reason). A new file whose earlier
  // attempt on this object may have been stored unseen (its reply was cut)
  // goes into the item that attempt stored, never beside it. An upload
  // address the service names off the API's host gets no sign-in.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // Sets the creation and modification times given (empty: not sent): 0 with
  // *out refilled; 22 failed. lasttime is not used.
  int SetFileTime(const char *id, std::string crtime, std::string lasttime, std::string modtime,
                  _FS_FILE_V2 *out, char **extra) override;
  // The Connect text (caller-buffer rule); stores "lastchangeid" and "pid".
  // 2013 before Connect.
  int GetCredential(char *buf, int *len) override;
  uint32_t GetCapabilities() override { return kCapabilities; }
  // Keeps auth and text, loads the bearer (and "cid" from "/args/client_id"),
  // runs the account job: 0; 6001 a text that is not JSON; 2 the account
  // job failed. Host thread, while no other operation runs.
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  // The root folder id (caller-buffer rule); 22 for a null len; 2013 before Connect.
  int GetRootId(char *buf, unsigned *len) override;

  // --- for this plug-in's own parts and its unit tests ---
  std::shared_ptr<const FennickSession> CurrentSession() const;
  int64_t ChangePosition() const { return changePosition.load(); }
  // The API base with the path appended.
  static std::string ApiUrl(const std::string &path);
  // The hosts that get the sign-in: the API's.
  static ServiceHosts OwnHosts();

  // How one request meets its outcomes; see the class comment.
  struct Plan {
    const char *op = "";
    int attempts = kAttempts;
    // A second 401 ends the request at once with 2 (the account job).
    bool secondUnauthorizedEnds = false;
    int transport = 1;  // the result of a transfer failure, unless onTransport
    int exhausted = 1;  // the result when the attempts run out, unless onGiveUp
    std::function<int(const CURLResponse &, FennickCURL &)> onSuccess;
    std::function<int(const CURLResponse &, FennickCURL &)> onTransport;
    std::function<int(const CURLResponse &, FennickCURL &)> onGiveUp;
    // Before an attempt is sent again: -1 goes on, anything else is the result.
    std::function<int()> beforeRepeat;
    // The body of a failed status where the attempt streams its reply
    // elsewhere (a download): for the log line and the failure text.
    std::function<std::string()> failedBody;
    // The attempt goes to another host without the sign-in: a 401 or 403 is
    // the answer (exhausted or onGiveUp), told by UnsignedFailureText.
    bool withoutSignIn = false;
    // True ends a wait for another request's token refresh (a transfer the
    // host cancelled): the request gives 11.
    std::function<bool()> stopped;
    // A transfer cut or timed out on its way (BusyReply) is a failed attempt
    // like a failed status, not the end (requests that change nothing).
    bool cutIsAnAttempt = false;
  };
  // Sets up and performs one attempt on a fresh handle (the bearer is the
  // session's; apply it or take what is needed from it).
  using Attempt = std::function<CURLResponse(FennickCURL &, const CURLAuth &bearer)>;
  // One request by the rule on `bearer`. *reauthorised is shared by the
  // requests of one operation call (one re-authorisation per call).
  int Request(const Plan &plan, const std::shared_ptr<CURLAuth> &bearer, bool *reauthorised,
              const Attempt &attempt);
  // Fills one record from one item document. Throws ACCESS_VIOLATION for a
  // missing member.
  void FillData(const JsonObject &item, _FS_FILE_V2 *record) const;

 private:
  ~FennickDrive() override;
  int OnOption(const std::string &lowerKey, const char *value) override;

  // After a 401 to a request sent with the header `sent`: the verdict of
  // that token's one refresh (TokenRefresh), which asks the host for a fresh
  // token and loads it into bearer; renewed only when the header changed.
  // *why gets the refresh's reason. Needs an authoriser.
  TokenRefresh::Verdict Reauthorize(CURLAuth &bearer, const std::string &sent, const char *op,
                                    const TokenRefresh::Stopped &stopped, std::string *why);
  // The session, or throws FS_NEED_AUTHORIZE before Connect.
  std::shared_ptr<const FennickSession> Session() const;
  // The folder a null id means: the account job's root.
  std::string FolderOrRoot(const char *id, const FennickSession &session) const;
  // The item by id (already checked) into *record: 0 or the operation's
  // result; `stopped` ends a wait for another request's token refresh (11).
  int FetchItem(const std::string &id, const FennickSession &session, bool *reauthorised,
                _FS_FILE_V2 *record, const std::function<bool()> &stopped = nullptr);
  // PATCH of the item with body; the reply refills *record. 22 failed.
  int PatchItem(const char *op, const std::string &id, const JsonObject &body,
                const std::map<std::string, std::string> &params, _FS_FILE_V2 *record);
  // The start request of an upload (new content of replaceId when set): 0
  // with *sessionUrl and *serviceTime (the service's clock when it answered,
  // Unix seconds; this computer's when it does not tell), else its result.
  int StartUpload(const FennickSession &session, bool *reauthorised, const std::string &parent,
                  const _FS_FILE_V2 &file, const std::string &replaceId,
                  const std::shared_ptr<_FS_HANDLE> &handle, std::string *sessionUrl,
                  int64_t *serviceTime);
  // What a new file's attempt left when its data request may have been
  // stored unseen (its bytes sent, its reply lost): the service's time when
  // it started (Unix seconds), the bytes it sent and their SHA-256; and,
  // once found, the item it stored.
  struct UnseenUpload {
    int64_t since = 0;
    uint64_t size = 0;
    std::string digest;
    std::string storedId;
  };
  // The item of `name` in folder that the attempt made: made at or after its
  // start, holding exactly the bytes it sent. 0 with *id ("" when none); the
  // failure of the listing or of a read; 9 when more than one such item is
  // there (which one is the attempt's cannot be told).
  int FindStoredItem(const std::string &folder, const std::string &name, const UnseenUpload &attempt,
                     std::string *id);
  // One feed request at the change position: its body, "" when none.
  std::string GetChangeList(const FennickSession &session, bool *reauthorised);

  std::unordered_map<std::string, std::string> nativeTypes;  // MIME type -> type text
  std::unordered_map<std::string, std::string> extensions;   // extension -> MIME type
  std::atomic<int64_t> changePosition{-1};

  // New files whose data request may have been stored although its reply
  // never arrived whole: folder "\n" name -> that attempt. Taken out when
  // the file is stored.
  std::mutex unseenMutex;
  std::map<std::string, UnseenUpload> unseenUploads;

  SharedSlot<const FennickSession> session;
  IProtocolAuth *auth = nullptr;
  std::string connectText;
};
