/*
 * Implements the host's protocol interface for the local disks. Every entry point runs inside
 * GuardedCall and sorts ids three ways. The root id is answered here, absolute paths go to the
 * listing, change, read and upload helpers, and anything else is not found. writes_, once set by
 * Upload or the durability option, makes listings sweep stale temporaries. ListRoot fills drives_
 * for GetFileInfo to fall back on, and mutex_ guards pid_ and drives_.
 */
#include "plugins/pebblefold/pebblefold.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <strings.h>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/iso_time.h"
#include "plugins/pebblefold/file_reader.h"
#include "plugins/pebblefold/file_uploader.h"
#include "plugins/pebblefold/folder_listing.h"
#include "plugins/pebblefold/host_identity.h"
#include "plugins/pebblefold/item_changes.h"
#include "plugins/pebblefold/local_ids.h"
#include "plugins/pebblefold/mount_points.h"

namespace {

constexpr const char kProtocolName[] = "pebblefold";
constexpr const char kIdentity[] = "pebblefold.dll_1.0.4.0";

// Hands the reason of a failed operation to the host as its extra text.
int WithReason(int result, const std::string &why, char **extra) {
  // The reason is copied only on failure and only into an empty *extra; strdup allocates with
  // malloc, which FreeMem releases with free.
  if (result != SUCCESS && extra && !*extra && !why.empty()) *extra = strdup(why.c_str());
  return result;
}

}  // namespace

Pebblefold::Pebblefold(IProtocolManager *manager) : manager_(manager) {
  if (!manager_) return;
  char buffer[256] = {};
  int length = sizeof buffer;
  // pid_ stays empty when registration fails.
  if (manager_->SetName(kIdentity, buffer, &length) == SUCCESS) pid_ = buffer;
}

// The destructor is private, so this is the only way to destroy the object, which must have been
// made with new.
void Pebblefold::Release() { delete this; }

int Pebblefold::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] {
    if (!buf || !len) return static_cast<int>(INVALID_PARAMETER);
    const std::string user = UserName();
    // Nothing is written when the name does not fit; else the rest is cleared.
    if (*len < 0 || user.size() + 1 > static_cast<size_t>(*len)) return CopyToCallerBuffer(user, buf, len);
    std::memset(buf, 0, static_cast<size_t>(*len));
    return CopyToCallerBuffer(user, buf, len);
  });
}

// Both outputs are left untouched.
int Pebblefold::GetQuota(uint64_t *, uint64_t *) { return SUCCESS; }

int Pebblefold::SetQuota(uint64_t, uint64_t) { return NOT_SUPPORTED; }

int Pebblefold::GetProtocolName(const char **out) {
  if (out) *out = kProtocolName;
  return SUCCESS;
}

int Pebblefold::GetFileList(const char *id, IFileList *list, char **extra) {
  return GuardedCall([&] {
    if (IsRootId(id)) return ListRoot(list);
    if (!IsPathId(id)) return static_cast<int>(FILE_NOT_FOUND);
    std::string why;
    // Until writes_ is set no sweeper is passed, so temporaries in a folder only read from are
    // neither removed nor hidden.
    return WithReason(ListFolder(id, list, writes_.load() ? &sweeper_ : nullptr, &why), why, extra);
  });
}

int Pebblefold::ListRoot(IFileList *list) {
  const std::string now = UnixToIsoTime(static_cast<int64_t>(std::time(nullptr)));
  for (const std::string &point : RealMountPoints()) {
    _FS_FILE_V2 record;
    // Below the root id JoinId returns the mount point path itself, so "/home" gets the id
    // "/home".
    record.id = JoinId(kRootId, point);
    record.attr = FS_ATTR_FOLDER;
    record.size = 0;
    // The current time is used for all three times of every entry.
    record.crtime = record.lasttime = record.modtime = now;
    record.filename = point;
    record.parents.push_back(std::string());
    if (list) list->Add(&record);
    // The lock covers only the map, after list->Add, so the host's callback runs unlocked.
    std::lock_guard<std::mutex> lock(mutex_);
    drives_[record.id] = record;
  }
  return SUCCESS;
}

int Pebblefold::GetChanges(IFileChanges *, char **) { return NOT_SUPPORTED; }

int Pebblefold::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **) {
  return GuardedCall([&] {
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    if (IsRootId(id)) {
      out->attr = FS_ATTR_FOLDER;
      out->id = kRootId;
      out->size = 0;
      out->crtime.clear();
      out->lasttime.clear();
      out->modtime.clear();
      out->filename = ComputerName();
      return static_cast<int>(SUCCESS);
    }
    if (!IsPathId(id)) return static_cast<int>(FILE_NOT_FOUND);
    // A mount point that cannot be described now still answers with its record from a root
    // listing.
    if (DescribeItem(id, out) == SUCCESS) return static_cast<int>(SUCCESS);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto drive = drives_.find(id);
    if (drive == drives_.end()) return static_cast<int>(FILE_NOT_FOUND);
    *out = drive->second;
    return static_cast<int>(SUCCESS);
  });
}

int Pebblefold::Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) {
  // newname is the target folder here; the new name comes from out->filename.
  return Move(id, newname, out, extra);
}

int Pebblefold::Move(const char *id, const char *target, _FS_FILE_V2 *out, char **) {
  return GuardedCall([&] {
    // Both ids must be absolute paths; MoveItem rejects a null out with INVALID_PARAMETER.
    if (!IsPathId(id) || !IsPathId(target)) return static_cast<int>(FILE_NOT_FOUND);
    return MoveItem(id, target, out);
  });
}

int Pebblefold::MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) {
  return Move(id, target, out, extra);
}

int Pebblefold::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  return GuardedCall([&] {
    if (!IsPathId(parent)) return static_cast<int>(FILE_NOT_FOUND);
    std::string why;
    return WithReason(CreateFolder(parent, entry, &why), why, extra);
  });
}

int Pebblefold::Delete(const char *id, char **) {
  return GuardedCall([&] { return IsPathId(id) ? DeleteFile(id) : static_cast<int>(FILE_NOT_FOUND); });
}

int Pebblefold::DeleteDirectory(const char *id, char **) {
  return GuardedCall(
      [&] { return IsPathId(id) ? DeleteFolder(id) : static_cast<int>(FILE_NOT_FOUND); });
}

int Pebblefold::Read(const char *id, uint64_t offset, uint64_t length,
                     std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) {
  return GuardedCall([&] {
    if (!IsPathId(id)) return static_cast<int>(FILE_NOT_FOUND);
    std::string why;
    return WithReason(ReadLocalFile(id, offset, length, handle, sink, &why), why, extra);
  });
}

int Pebblefold::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                       _FS_FILE_V2 *file, int, char **extra) {
  return GuardedCall([&] {
    if (!IsPathId(parent)) return static_cast<int>(FILE_NOT_FOUND);
    // Set before the upload, so later listings sweep even if this upload fails.
    writes_.store(true);
    std::string why;
    return WithReason(UploadLocalFile(parent, handle, source, file, &deferred_, &sweeper_, &why),
                      why, extra);
  });
}

int Pebblefold::SetFileTime(const char *id, std::string crtime, std::string lasttime,
                            std::string modtime, _FS_FILE_V2 *out, char **) {
  return GuardedCall([&] {
    if (!IsPathId(id)) return static_cast<int>(FILE_NOT_FOUND);
    return SetItemTimes(id, crtime, lasttime, modtime, out);
  });
}

int Pebblefold::SetOpt(const char *key, const char *value) {
  return GuardedCall([&] {
    if (key && strcasecmp(key, "pid") == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      // A null value clears the instance id.
      pid_ = value ? value : "";
    } else if (key && strcasecmp(key, "durability") == 0) {
      writes_.store(true);
      // Only "batch", in any case, enables deferral; any other value, or null, disables it.
      deferred_.Enable(value && strcasecmp(value, "batch") == 0);
    } else if (key && strcasecmp(key, "flush") == 0) {
      // Flush's own result goes back to the host.
      return deferred_.Flush();
    }
    return static_cast<int>(SUCCESS);
  });
}

int Pebblefold::GetCredential(char *, int *) {
  return GuardedCall([&] {
    if (manager_) {
      // Pid() copies under the lock, so the manager is called without mutex_ held.
      const std::string pid = Pid();
      manager_->SetValue(pid.c_str(), "pid", pid.c_str());
    }
    return static_cast<int>(SUCCESS);
  });
}

// Folder links are never listed, and a folder mounted below itself is told
// by the file system (see ListFolder): a walk never reaches a folder again.
uint32_t Pebblefold::GetCapabilities() { return CAP_TELLS_LOOPS; }

void Pebblefold::SetQuotaCallback(void *, FS_QUOTA_CALLBACK) {}

// Frees the texts WithReason handed out through strdup; free of null does nothing.
void Pebblefold::FreeMem(void *p) { std::free(p); }

int Pebblefold::Connect(IProtocolAuth *, const char *) { return SUCCESS; }

int Pebblefold::Reserved(void *, void *) { return SUCCESS; }

int Pebblefold::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    // A null length gives ACCESS_DENIED here, not the INVALID_PARAMETER used elsewhere.
    if (!len) return static_cast<int>(ACCESS_DENIED);
    return CopyToCallerBuffer(kRootId, buf, len);
  });
}

std::string Pebblefold::Pid() const {
  // SetOpt may replace pid_ from another thread, so a copy is made under the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_;
}
