// Temporary files of uploads that ended with the server gone: the next
// upload of the same file removes them, never a temporary that another live
// upload may still be writing.
#include <algorithm>

#include "common/iso_time.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"

namespace ftp {
namespace {

// A live upload writes its temporary at least every 20 s (slower transfers
// are ended by the low-speed rule); one left alone this long, in the
// server's own clock and with a listing's minute cut allowed for, is stale.
constexpr int64_t kStaleTemporarySeconds = 180;

std::string FolderKey(const std::string &folder) { return IsRootId(folder) ? "/" : folder; }

}  // namespace

void Protocol::NoteTemporaries(const std::string &folder, const std::vector<_FS_FILE_V2> &found) {
  std::vector<SeenTemporary> seen;
  for (const _FS_FILE_V2 &entry : found) {
    SeenTemporary t;
    t.id = entry.id;
    IsTemporaryName(LastName(entry.id), &t.hash, &t.hasHash);
    t.modified = entry.modtime.empty() ? 0 : IsoTimeToUnix(entry.modtime);
    seen.push_back(std::move(t));
  }
  std::lock_guard<std::mutex> lock(leftoverMutex_);
  if (seen.empty())
    seenTemporaries_.erase(FolderKey(folder));
  else
    seenTemporaries_[FolderKey(folder)] = std::move(seen);
}

void Protocol::RememberLeftover(const std::string &tempId) {
  WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s temporary file left: [%s]",
           "Protocol::Upload", tempId.c_str());
  std::lock_guard<std::mutex> lock(leftoverMutex_);
  failedTemporaries_.insert(tempId);
}

void Protocol::RemoveLeftovers(const std::string &folder, const std::string &targetName,
                               const std::string &ourTempId, int64_t serverNow) {
  const std::string key = FolderKey(folder);
  const uint32_t hash = TargetNameHash(targetName);
  std::vector<std::string> ours, stale;
  {
    std::lock_guard<std::mutex> lock(leftoverMutex_);
    // Ours: an upload of this object that is over wrote them.
    for (auto it = failedTemporaries_.begin(); it != failedTemporaries_.end();) {
      uint32_t h = 0;
      bool hasHash = false;
      if (FolderKey(ParentId(*it)) == key && IsTemporaryName(LastName(*it), &h, &hasHash) &&
          hasHash && h == hash) {
        ours.push_back(*it);
        it = failedTemporaries_.erase(it);
      } else {
        ++it;
      }
    }
    // Seen in the folder's listing: this file's (or of the older form,
    // which names no file) and not written for long.
    auto seen = seenTemporaries_.find(key);
    if (seen != seenTemporaries_.end()) {
      auto &list = seen->second;
      for (auto it = list.begin(); it != list.end();) {
        const bool mine = std::find(ours.begin(), ours.end(), it->id) != ours.end();
        const bool thisFile = !it->hasHash || it->hash == hash;
        const bool old = serverNow > 0 && it->modified > 0 &&
                         serverNow - it->modified > kStaleTemporarySeconds;
        if (it->id != ourTempId && !mine && thisFile && old) {
          stale.push_back(it->id);
          it = list.erase(it);
        } else {
          if (mine) it = list.erase(it);
          else ++it;
        }
      }
    }
  }
  for (const std::string &id : ours)
    if (!DeleteQuietly(id)) RememberLeftover(id);
  for (const std::string &id : stale) {
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s removes a stale temporary file: [%s]",
             "Protocol::Upload", id.c_str());
    DeleteQuietly(id);
  }
}

}  // namespace ftp
