#pragma once
// The protocol object of the webdav plug-in: a WebDAV folder on an HTTP or
// HTTPS server, signed in with Basic or Digest (whatever libcurl negotiates).
// Item ids are server paths below the base path, beginning with "/"; the
// root folder's id is "". Every operation may run on several threads at
// once, each request on its own handle leased from the plug-in's pool;
// settings are read as a snapshot taken under the object's mutex.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/http/curl_logger.h"
#include "common/http/curl_response.h"
#include "contract/protocol.h"
#include "plugins/frame/cut_attempts.h"
#include "plugins/webdav/dav_url.h"
#include "plugins/webdav/kept_name_leases.h"
#include "plugins/webdav/multistatus.h"

template <typename T>
class CURLQueue;

namespace webdav {

using HandlePool = CURLQueue<CURLLogger>;

// What one request needs of the object's settings, copied under its mutex.
struct Settings {
  DavLocation location;
  std::string user, password;
  std::string userAgent;
  std::string caFile;  // own CA bundle for https; "" = the program's
  std::string proxyType, proxyHost, proxyPort, proxyUser, proxyPassword;
  bool gzip = true;
  int64_t speedLimit = 0;
  // The object's handles. libcurl remembers on a handle the sign-in method it
  // picked and sends it unasked next time: handles never serve two objects
  // (another server could get a Basic password it did not ask for), and each
  // Connect starts a fresh pool so its probe sees what the server offers.
  std::shared_ptr<HandlePool> pool;
};

// What holds an upload's name on the server, as one PROPFIND found it.
struct NameHolder {
  enum Kind { kNothing, kFile, kFolder } kind = kNothing;
  std::string etag;  // the file's entity tag as the server gave it; "" for none
};

// How a MOVE treats its destination.
struct MoveCondition {
  enum Overwrite { kServerDefault, kReplace, kNever } overwrite = kServerDefault;
  // With kReplace: the destination is replaced only while it is still the
  // file of this entity tag ("If" header tagged with the destination).
  std::string destinationEtag;
};

class Protocol final : public IProtocol_V2 {
 public:
  // Registers with `manager` (may be null) as "webdav.dll_1.0.6.0" and keeps
  // the instance id it gives.
  explicit Protocol(IProtocolManager *manager);

  // Destroys the object. Any thread, once.
  void Release() override;
  // The base URL (caller-buffer rule, *len = its length): 0, 3, 4.
  int GetDisplayName(char *buf, int *len) override;
  // From the quota callback when one is set, else the stored figures: 0.
  int GetQuota(uint64_t *total, uint64_t *second) override;
  // Stores both figures: 0.
  int SetQuota(uint64_t total, uint64_t second) override;
  // "dav": 0.
  int GetProtocolName(const char **out) override;
  // PROPFIND Depth 1: one Add per child (not the folder itself, nor an
  // upload temporary of this program, which goes once it is stale by the
  // server's clock; when one stays, the folder is reported to the manager,
  // kLeftoverFolderKey). Upload attempts cut there while their bytes were
  // on the way (noted by this object or handed back, kLeftoverNotesOption)
  // are looked at by their temporaries' names, which listings may leave
  // out, and reported with their notes (kLeftoverNoteKey) until settled;
  // a temporary of ours whose removal the server refuses is said each run
  // (kLeftoverRefusedKey) until it goes, or its name is found empty.
  // 0, 22 refused, 1 failed, an answer that is not a
  // multistatus, or one about the folder alone whose properties the server
  // refused (it cannot read the folder). A failure's reason never is the
  // status of a reply that succeeded.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // Nothing to report: 0.
  int GetChanges(IFileChanges *sink, char **extra) override;
  // PROPFIND Depth 0 into *out (addressed as a folder for the root and when
  // out->attr says folder): 0; 17 when the answer holds no record of it; 22
  // refused; 1 failed (a missing item: 404).
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // MOVE of id into the folder `target` as out->filename (as Move; a folder
  // when out->attr says so).
  int Rename(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // MOVE of id into the folder `target` as out->filename; out gets the new
  // record: GetFileInfo's result, 22, 23 for a bad name, 1.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // As Move, source and destination addressed as folders (trailing "/").
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // MKCOL of parent/entry->filename; entry gets the new record: GetFileInfo's
  // result, 22, 23 for a bad name, 5. A folder of that name that is there
  // already (MKCOL answered 405) is answered 0 with its record.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // DELETE: 0, 22, 1.
  int Delete(const char *id, char **extra) override;
  // DELETE of the folder and what it holds: 0, 22, 1.
  int DeleteDirectory(const char *id, char **extra) override;
  // Ranged GET handed to the sink in 64 KiB chunks; only the asked bytes of a
  // 2xx body reach it. 0; 11 cancelled; 22 refused; 8 failed or short.
  // Download threads, concurrently.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // PUT of file->size bytes from the source to a temporary name in parent,
  // its size checked, then MOVE over parent/file->filename, so the name
  // holds the old whole file or the new one, and never over a folder (a
  // folder under the name fails the upload); file gets the record stored
  // under the name. In a folder that keeps temporaries of ours whose
  // removal the server refused, the body goes under one of them, one
  // upload at a time, never under a new name. Once the server refuses MOVE
  // itself (405, 501), this object's uploads PUT straight to the name. 0;
  // 13 when the server asked for the body again after the source gave
  // bytes, or refused MOVE itself; 11 cancelled; 22 refused; 23 a name
  // this plug-in cannot store (the reason in *extra); 9, with the server's
  // answer in *extra wherever it answered. An attempt cut while its bytes
  // were on the way is reported with its note (kLeftoverNoteKey); a
  // temporary the server does not let go (its removal answered with an
  // error) with its note and the reply to its removal
  // (kLeftoverRefusedKey). Worker threads, concurrently.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // The server keeps its own times: 6, nothing sent.
  int SetFileTime(const char *id, std::string crtime, std::string lasttime, std::string modtime,
                  _FS_FILE_V2 *out, char **extra) override;
  // Options (keys without regard to case): "option_fields" (proxy), "gzip",
  // "user_agent", "ssl", "user", "password", "speedlimit", "ca_file" (own CA
  // bundle for https). 0; 6001 for option fields that are not JSON.
  int SetOpt(const char *key, const char *value) override;
  // The credential text Connect was given (caller-buffer rule) and "pid"
  // stored with the manager: 0, 3, 4.
  int GetCredential(char *buf, int *len) override;
  // 0x120.
  uint32_t GetCapabilities() override;
  // Where GetQuota asks for the figures; null turns it off.
  void SetQuotaCallback(void *user, FS_QUOTA_CALLBACK fn) override;
  // free(p); null allowed.
  void FreeMem(void *p) override;
  // Reads url, user, password and proxy fields of the credential groups and
  // probes the URL with PROPFIND: 0 and the offered method kept; 22 refused;
  // 18 no such path; 6001 not JSON; 1 anything else (also an answer that is
  // not a multistatus).
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  // 0.
  int Reserved(void *a, void *b) override;
  // "" (caller-buffer rule): 0; 22 for a null length; 3; 4.
  int GetRootId(char *buf, unsigned *len) override;

  // For tests: the methods libcurl may use on the next request.
  uint32_t AuthMask() const { return authMask.load(); }
  Settings Snapshot() const;

 private:
  ~Protocol() = default;

  int ConnectOnce(const char *authjson);
  // The instance id the object goes by with its manager ("pid").
  std::string InstanceId() const;
  void SetBaseUrl(const std::string &url);
  // PROPFIND of path (Depth `depth`); *offered (when given) gets the method
  // the server offered, or CURLAUTH_ANY when it offered none or several.
  // `etag` asks for the kind and entity tag only.
  CURLResponse Propfind(const std::string &path, uint32_t mask, const char *depth,
                        uint32_t *offered, bool etag = false);
  // Propfind of the request path `path` (a folder's ends with "/") and
  // parse: 0 with the records (and *extras when given); 22, or 1 with a log
  // line naming `op` and the reason in *extra.
  // *serverNow (when given) gets the answer's "Date" in seconds, 0 without one.
  // `listing`: a failure answers what ListingFailure tells instead of 1.
  int ListRecords(const char *op, const std::string &path, const char *depth,
                  std::vector<_FS_FILE_V2> *records, char **extra, int64_t *serverNow = nullptr,
                  MultistatusExtras *extras = nullptr, bool listing = false);
  // 1 (logged, the reason in *extra) when a Depth 1 answer about `folder`
  // holds no child and names the folder among the items whose properties
  // the server did not give; else 0.
  int UnreadFolder(const std::string &folder, const std::vector<_FS_FILE_V2> &records,
                   const MultistatusExtras &extras, char **extra);
  // FileInfo of what a request just made or changed (`what`: "new folder"):
  // its answer; a failure's reason says the item cannot be read back.
  int ReadBack(const std::string &id, bool folder, const char *what, _FS_FILE_V2 *out,
               char **extra);
  // The record of id (a folder's when `folder`, addressed as one).
  int FileInfo(const std::string &id, bool folder, _FS_FILE_V2 *out, char **extra);
  // DELETE of the request path: 0, 22, 1; the HTTP status in *status when
  // given (0 when no answer came).
  int DeletePath(const char *op, const std::string &path, char **extra, int *status = nullptr);
  // MOVE of the request path to destPath under `how`.
  CURLResponse MoveRequest(const std::string &path, const std::string &destPath, bool fullUrl,
                           const MoveCondition &how);
  // MoveRequest in the object's Destination form, and once more in the path
  // form after a 400 to a full URL (kept for good once it works).
  CURLResponse SendMove(const std::string &path, const std::string &destPath,
                        const MoveCondition &how, char **extra);
  // MOVE of id to target/entry->filename, both addressed as folders when
  // `folder`.
  int MoveItem(const char *id, const char *target, bool folder, _FS_FILE_V2 *entry, char **extra);
  // *started: bytes of the body went out and no answer of the server ended
  // the request (the server may hold some, or still write them).
  int PutOnce(const Settings &s, const std::string &path, const std::shared_ptr<_FS_HANDLE> &handle,
              ICacheIO *source, _FS_FILE_V2 *file, char **extra, bool *resend, bool *started);
  // PUT of the body to path, sent once more without "Expect" after a 417;
  // *started as PutOnce's for either.
  int PutBody(const std::string &path, const std::shared_ptr<_FS_HANDLE> &handle,
              ICacheIO *source, _FS_FILE_V2 *file, char **extra, bool *started);
  // The record under id when it is a file of `size` bytes: 0; 9 for a
  // folder or another size (logged, the reason in *extra); else
  // GetFileInfo's answer.
  int StoredRecord(const std::string &id, int64_t size, _FS_FILE_V2 *stored, char **extra);
  // What holds the name id now (PROPFIND Depth 0; 404 is nothing): 0; 22;
  // 9 when the server's answer does not tell (the reason in *extra).
  int LookAtName(const std::string &id, NameHolder *holder, char **extra);
  // MOVE of the temporary over the target, never over a folder: a name
  // found empty is moved to with "Overwrite: F", a file replaced only while
  // it is the file just seen (where the server's entity tags allow the
  // condition); a 412 looks at the name again. `fileExpected`
  // (a listing showed a file there) looks first. 0; 13 when the server
  // refuses MOVE itself (from then on this object uploads straight); 22; 9
  // (the reason in *extra).
  int MoveOverName(const std::string &tempId, const std::string &targetId, bool fileExpected,
                   char **extra);
  // Upload's two ways, each ending with the record under the name in
  // *stored: the body to a temporary that is then moved over the name, or,
  // on a server without MOVE, straight to the name (never onto a folder).
  int UploadThroughTemporary(const char *parent, const std::string &targetId,
                             const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                             _FS_FILE_V2 *file, _FS_FILE_V2 *stored, char **extra);
  int UploadStraight(const std::string &targetId, const std::shared_ptr<_FS_HANDLE> &handle,
                     ICacheIO *source, _FS_FILE_V2 *file, _FS_FILE_V2 *stored, char **extra);
  // A folder under an upload's name id: logged, the reason in *extra; 9.
  int RefuseFolderName(const std::string &id, char **extra);
  // Whether the server takes requests for the doubtful name `name` (id its
  // item's): 0; 22 refused; 23 not taken (the reason in *extra). Nothing is
  // written.
  int CheckDoubtfulName(const std::string &id, const std::string &name, char **extra);
  // DELETE of an upload's temporary in `folder` (the id as the host gave
  // it) that did not reach its name. One the server answered with an error
  // and still shows outlives the run, which says it with the reply to its
  // own DELETE: kept (KeepRefusedTemporary) when whole. Where it may still
  // be there or come back (not seen gone, or `cut`: its PUT failed while
  // bytes of the body were on the way, so the server may write it back)
  // the attempt is noted (NoteCutAttempt) whatever else failed: listings
  // may leave it out. One seen gone is forgotten.
  void DiscardTemporary(const std::string &folder, const std::string &tempId, bool cut = false);
  // DELETE of a temporary of ours: true only once the server showed it gone
  // (the DELETE answered 404 or 410, or a look after it found nothing). An
  // answered DELETE is no proof by itself. *serverNow (when given): the
  // server's time of the look's answer, left as it was without one. With
  // `refusal`: a DELETE the server refused (a 4xx answer) of a temporary
  // that a listing just showed (`listed`) needs no look, and *refusal
  // holds the server's words when it is not shown gone. Some servers
  // refuse before they look whether the name holds anything (Apache, where
  // DELETE is denied), so one no listing showed is looked at.
  bool RemoveTemporary(const char *op, const std::string &tempId, int64_t *serverNow = nullptr,
                       std::string *refusal = nullptr, bool listed = false);
  // What the name of a temporary holds (PROPFIND Depth 0; 404 is nothing):
  // 0 with *seen (a file, its time and size), and the answer's time in
  // *serverNow (0 without one); 1 when the answer does not tell.
  int LookAtTemporary(const std::string &tempId, TemporaryLook *seen, int64_t *serverNow);
  // A cut attempt in `folder` (the id as the host gave it): noted with this
  // machine's time and reported to the manager with its note
  // (kLeftoverNoteKey), so that later listings look at its name: the
  // server may write it back, and listings may leave out names beginning
  // with ".". With a `refusal` (the server's answer to its removal), its
  // temporary is reported as not removed too (kLeftoverRefusedKey).
  void NoteCutAttempt(const std::string &folder, const std::string &tempId,
                      const std::string &refusal = std::string());
  // A host listing of `folder` that showed the temporaries `listed` (id ->
  // size): each noted attempt there (also those the host handed back) is
  // judged by a look at its temporary's name (CutAttempts::Check; the
  // listing's word serves where it is enough); those that stay are
  // reported again with their notes, a refused removal with its reason,
  // and one whose file may stay unrefused as left (TemporaryLeft).
  void CheckCutAttempts(const std::string &folder, const std::map<std::string, int64_t> &listed);
  // The temporary `tempId` of ours in `folder` that a listing found is left
  // for a later run (`why`): logged, and a row of the run
  // (ReportTemporaryLeft).
  void TemporaryLeft(const std::string &folder, const std::string &tempId, const std::string &why);
  // Of the temporaries a listing of `folder` of the server's time
  // `listedAt` hid, those not written for long are read again and removed
  // when still stale; one whose age cannot be told (no time) is handed to
  // the cut attempts, judged by this machine's clock from when it was first
  // seen at its size; one whose removal the server refuses is kept as such
  // an attempt and reported (ReportRefusedRemoval). Those a cut attempt
  // names are left to CheckCutAttempts; a young one is a row of the run
  // (TemporaryLeft). True when any stays (young, written since, its age
  // unknown, its removal refused).
  bool RemoveStaleTemporaries(const std::string &folder, const std::vector<_FS_FILE_V2> &temporaries,
                              int64_t listedAt);
  // The stale temporary `tempId` of `size` bytes in `folder` whose removal
  // the server refused (`why`): kept as such for later runs, which only try
  // its removal again, and shown as a problem of this run.
  void KeepRefusedTemporary(const std::string &folder, const std::string &tempId,
                            const std::string &why, int64_t size);

  IProtocolManager *const manager;
  mutable std::mutex mutex;  // guards settings, credential and pid
  Settings settings;
  std::string credential;
  std::string pid;

  std::atomic<uint32_t> authMask{static_cast<uint32_t>(CURLAUTH_ANY)};
  std::atomic<bool> sslRetried{false};
  std::atomic<bool> sendExpect{true};
  std::atomic<bool> fullUrlDestination{true};
  // Cleared for good once the server answers MOVE with 405 or 501 (it has no
  // MOVE): uploads then PUT straight to their names.
  std::atomic<bool> moveWorks{true};
  // Cleared for good once the server refused a MOVE whose destination
  // condition held (it tests the condition against the source, as
  // lighttpd does): replacing MOVEs then go without one.
  std::atomic<bool> destinationConditions{true};
  // Attempts cut while their bytes were on the way (their temporaries'
  // request paths).
  CutAttempts cutAttempts;
  // The kept temporaries (cutAttempts.Refused) uploads write under.
  KeptNameLeases keptNames;
  std::atomic<uint64_t> quotaTotal{2560ULL << 32};
  std::atomic<uint64_t> quotaSecond{0};
  std::atomic<FS_QUOTA_CALLBACK> quotaCallback{nullptr};
  std::atomic<void *> quotaUser{nullptr};
};

}  // namespace webdav
