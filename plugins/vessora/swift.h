#pragma once
// Swift: the object-store half of the vessora plug-in, for an OpenStack
// Swift store (object API version 1). Items are objects of one container:
// an item's id is the container, "/" and the object name
// ("default/photos/2015/a.jpg"); a folder is a zero-length object of type
// "application/directory" whose id ends with "/" ("default/photos/"). The
// subclass (Vessora) supplies the storage URL, the store token, the root and
// the account, and the logging entries of the slots; only Vessora objects are
// made. Every request goes through the plug-in's pool with a low-speed time
// of 60 s and the token as "X-Auth-Token". Operations run on any thread, many
// at once; each leases its own handle.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/shared_slot.h"
#include "plugins/frame/about.h"
#include "plugins/frame/cloud_protocol.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/curl_queue.h"

namespace Json {
class Value;
}

// The handle class of the plug-in: the frame's with content encodings off:
// no Accept-Encoding header from libcurl and bodies exactly as sent (objects
// are stored bytes, whatever encoding their metadata names).
class SwiftCURL : public CloudCURL {
 public:
  SwiftCURL();
  // Also follows redirects again (a store request follows none).
  void Reset() override;
};

// The plug-in's one handle pool.
CURLQueue<SwiftCURL> &SwiftPool();

// What a Connect gives every later request, replaced whole by the next one.
struct SwiftSession {
  std::string storageUrl;           // base of every object URL
  std::string token;                // "X-Auth-Token" of every object request
  std::shared_ptr<CURLAuth> auth;   // the account service's bearer header
  std::shared_ptr<About> about;     // the account job
};

class Swift : public CloudProtocol {
 public:
  // Fills a record from a listing item of `container`; answers the name.
  // Throws FAILED for a file size that is not a count of bytes.
  static std::string FillData(_FS_FILE_V2 *record, const Json::Value &item,
                              const std::string &container, const std::string &name);

  // The account job's figures, refreshed when older than 30 s: 0; 2 before
  // Connect (no job yet).
  int GetQuota(uint64_t *total, uint64_t *used) override;
  // 320 (0x140).
  uint32_t GetCapabilities() override;
  // The account job's root id (rule A): 0; 22 for a null length or before
  // Connect; 3 when it does not fit.
  int GetRootId(char *buf, unsigned *len) override;

  // The record of an item, from a HEAD of its object: 0 and *out filled
  // (id as given, filename, size, times; attr 2 for an id ending in "/", for
  // the container itself and for a directory object); 1 when it is missing.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // Moves a folder with everything in it (sub-folders too) to target +
  // "/" + file->filename: 0 and *file = the new folder; 22 when moves are
  // not allowed or the folder would go into itself; else the first failure
  // (what moved stays moved).
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) override;
  // Makes the folder entry->filename under parent: 0 and *entry = its record
  // (also when it already exists); 23 for a name that cannot be an object
  // name; 20 when a file of that name is in the way; 1 on failure.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // Removes one object: 0; 22 for an empty id or the container itself; 1 on
  // failure (also when it is missing).
  int Delete(const char *id, char **extra) override;
  // Removes a folder, everything in it and its own object: 0, or the first
  // failure (a listing that fails removes nothing).
  int DeleteDirectory(const char *id, char **extra) override;
  // Hands `length` bytes from `offset` to the sink (frame download rules):
  // 0; 8 for an id without container or object, or a short body; 11
  // cancelled; 1 on failure. Length 0 sends nothing.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // PUTs file->size bytes from the source as parent + "/" + file->filename:
  // 0 and file->id, attr 1, lasttime and modtime set; 23 for a name that
  // cannot be an object name; 22 without container or object; 11 cancelled;
  // 8 when the source fails or runs short; 1 on failure.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;

 protected:
  Swift(const char *name, IProtocolManager *manager, const char *identity);
  ~Swift() override;

  // Lists one folder level into the list, page by page until a page is
  // empty. skipNested: items below a sub-folder are left out. 0; 18 for a
  // folder (not the container) that has neither items nor its own object;
  // 6001 for a listing that is not a JSON array; 1 on failure.
  int GetFileListInternal(const std::string &id, IFileList *list, bool skipNested);
  // Copies id to target + "/" + file->filename and removes id: 0 (and with
  // refresh *file = the new record); 22 for missing parts; 23 for a bad name.
  int MoveInternal(const char *id, const char *target, _FS_FILE_V2 *file, char **extra,
                   bool refresh);
  // The storage URL, then "/" and the encoded path when one is given.
  static std::string ObjectUrl(const SwiftSession &session, const std::string &path);

  // The current session (empty texts before Connect). Any thread.
  std::shared_ptr<const SwiftSession> Session() const;
  void SetSession(std::shared_ptr<const SwiftSession> next);

 private:
  int RemoveFolder(const std::string &id, char **extra);
  // Lists a folder (a failed listing is the answer) and visits each entry
  // in order until one answers non-zero.
  int ForEachEntry(const char *op, const std::string &id,
                   const std::function<int(_FS_FILE_V2 &)> &visit);

  const std::string name;  // as given to GetProtocol; kept, not read
  SharedSlot<const SwiftSession> session;
};

// The common first steps of every object request: low-speed time 60 s, the
// URL and "X-Auth-Token", and no redirect followed.
void PrepareSwiftRequest(SwiftCURL &request, const SwiftSession &session, const std::string &url);
