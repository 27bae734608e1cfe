// Files of ours that runs leave behind. Temporaries of uploads cut short
// (the server or the program gone): a later listing that shows them removes
// them once they are stale by the server's own clock; only names of our
// temporary form go, never one this object is still writing. Old files a
// replace moved aside and could not put back: the user's data, kept
// whatever their age while their name holds no file, and removed once a
// file stands under that name again (the next upload of it put one there).
#include "plugins/ftp/our_files.h"

#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/leftover_report.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"

namespace ftp {
namespace {

// The target name whose hash the clock reading's empty file carries.
constexpr char kClockName[] = ".clock";

}  // namespace

OurFiles::OurFiles(OurFilesServer *server, IProtocolManager *manager, std::string pid)
    : server_(server), manager_(manager), pid_(std::move(pid)) {}

OurFiles::Live::Live(OurFiles &owner, std::string id) : owner_(owner), id_(std::move(id)) {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  owner_.live_.insert(id_);
}

OurFiles::Live::~Live() {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  owner_.live_.erase(id_);
}

void OurFiles::TakeNotes(const char *notes) {
  cutAttempts_.Take(notes, IsUploadTemporary);
  TakeProbeNotes(notes);
}

void OurFiles::Listed(const std::string &folder, const ListedOurs &listed, bool forHost) {
  bool left = !listed.asides.empty() && RemoveSettledAsides(listed.asides, listed.filesNamed);
  if (!listed.temporaries.empty() && RemoveStaleTemporaries(folder, listed.temporaries))
    left = true;
  if (forHost) CheckCutAttempts(folder, listed.temporaries);
  if (forHost) JudgeProbes(folder, listed.probes);
  // Nothing else may bring the host back to this folder: told, it lists
  // the folder on a later run, which removes what stays once it can.
  if (left) ReportLeftoverFolder(manager_, pid_, server_->HostFolderId(folder));
}

void OurFiles::RememberLeftover(const std::string &folder, const std::string &tempId) {
  WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s temporary file left: [%s]",
           "Protocol::Upload", tempId.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_.insert(tempId);
  }
  // This object forgets it when it goes, and an upload that succeeds after
  // it may leave the host nothing to list the folder for: told, a later run
  // lists the folder, which removes the temporary once it is stale.
  ReportLeftoverFolder(manager_, pid_, server_->HostFolderId(folder));
}

bool OurFiles::RemoveTemporary(const std::string &tempId, std::string *refusal, bool shown) {
  std::string reply;
  const bool answered = server_->RemoveOurs(tempId, false, &reply);
  const std::string why = answered ? std::string() : reply;
  if (!answered && shown) {
    if (refusal) *refusal = why;
    return false;
  }
  _FS_FILE_V2 seen;
  if (server_->LookAt(tempId, &seen) == FILE_NOT_FOUND) return true;
  if (refusal)
    *refusal = answered ? "the server answered its removal but still shows it" : why;
  return false;
}

void OurFiles::DiscardTemporary(const std::string &folder, const std::string &tempId, bool cut) {
  const bool gone = RemoveTemporary(tempId);
  if (!gone) RememberLeftover(folder, tempId);
  // A listing may leave it out (a name beginning with "."): only the note
  // finds it again.
  if (cut || !gone) NoteCutAttempt(folder, tempId);
}

void OurFiles::RemoveOwnLeftovers(const std::string &folder, const std::string &targetName) {
  const uint32_t hash = TargetNameHash(targetName);
  const std::string key = FolderKey(folder);
  std::vector<std::string> ours;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = failed_.begin(); it != failed_.end();) {
      uint32_t h = 0;
      bool hasHash = false;
      if (FolderKey(ParentId(*it)) == key && IsTemporaryName(LastName(*it), &h, &hasHash) &&
          h == hash) {
        ours.push_back(*it);
        it = failed_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::string &id : ours) DiscardTemporary(folder, id);
}

bool OurFiles::ServerNow(const std::string &folder, int64_t *now) {
  const std::string key = FolderKey(folder);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clockRead_) {
      *now = serverClock_ + std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - clockTakenAt_)
                                .count();
      return true;
    }
    // Refused there once (no write right, no MDTM): asking again only
    // writes into the user's folder again.
    if (clockRefusedIn_.count(key)) return false;
  }
  // The server tells the time only as the time of a file it has just
  // written: an empty one of ours, read back and removed.
  const std::string probeId = ChildId(folder, TemporaryName(kClockName));
  Live live(*this, probeId);
  bool started = false;
  int64_t written = 0;
  const bool stored = server_->StoreEmpty(probeId, kClockName, &started);
  const bool read = stored && server_->ModifiedAt(probeId, &written);
  if (stored || started) DiscardTemporary(folder, probeId);
  if (!read) {
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s the server's clock cannot be read in [%s]: leftovers stay",
             "Protocol::_GetFileList", folder.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    clockRefusedIn_.insert(key);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  clockRead_ = true;
  serverClock_ = written;
  clockTakenAt_ = std::chrono::steady_clock::now();
  *now = written;
  return true;
}

bool OurFiles::RemoveStaleItems(const std::string &folder, const std::vector<std::string> &ids,
                                const StaleItemWays &ways) {
  bool left = false;
  bool clockUnread = false;
  for (const std::string &id : ids) {
    bool ours = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Being written by this object: its upload renames or removes it.
      if (live_.count(id)) continue;
      // Ours from an upload that is over: nobody else writes it.
      ours = failed_.erase(id) > 0;
    }
    // A cut attempt's: judged, and told of, by CheckCutAttempts, also where
    // the server tells no time.
    if (!ours && cutAttempts_.Holds(id)) continue;
    if (!ours) {
      // Another client's live upload may be writing it: judged by the
      // server's clock against the item's time, both read now.
      int64_t modified = 0, now = 0;
      bool judged = false;
      // Without the clock nothing more is asked of the server here.
      if (!clockUnread && ways.modifiedOf(id, &modified)) {
        judged = ServerNow(folder, &now);
        clockUnread = !judged;
      }
      if (!judged) {
        if (ways.unjudged) ways.unjudged(id);
        left = true;
        continue;
      }
      if (!LiesStaleBack(now - ways.slack, modified)) {
        left = true;
        continue;
      }
      WriteLog(FrameLogger(), LOG_WARNING,
               "[PROTOCOL  ] %s removes a stale %s: [%s] (written %lld s ago)",
               "Protocol::_GetFileList", ways.what, id.c_str(),
               static_cast<long long>(now - modified));
    }
    std::string why;
    if (ways.remove(id, &why)) continue;
    left = true;
    if (ways.refused) ways.refused(id, why);
  }
  return left;
}

bool OurFiles::RemoveStaleTemporaries(const std::string &folder,
                                      const std::map<std::string, int64_t> &listed) {
  std::vector<std::string> ids;
  for (const auto &[id, size] : listed) ids.push_back(id);
  StaleItemWays ways;
  ways.modifiedOf = [&](const std::string &id, int64_t *modified) {
    return server_->ModifiedAt(id, modified);
  };
  ways.remove = [&](const std::string &id, std::string *why) {
    return RemoveTemporary(id, why, true);
  };
  // Judged by this machine's clock from now on, at the size listed.
  ways.unjudged = [&](const std::string &id) { cutAttempts_.AddSeen(id, listed.at(id)); };
  ways.refused = [&](const std::string &id, const std::string &why) {
    KeepRefusedTemporary(folder, id, why, listed.at(id));
  };
  ways.what = "temporary file";
  return RemoveStaleItems(folder, ids, ways);
}

void OurFiles::NoteCutAttempt(const std::string &folder, const std::string &tempId) {
  const CutAttempt attempt{tempId, LocalSeconds()};
  cutAttempts_.Add(attempt);
  WriteLog(FrameLogger(), LOG_WARNING,
           "[PROTOCOL  ] %s attempt cut while its bytes were on the way: [%s] looked at by later "
           "listings",
           "Protocol::Upload", tempId.c_str());
  ReportCutAttempt(manager_, pid_, server_->HostFolderId(folder), attempt);
}

void OurFiles::KeepRefusedTemporary(const std::string &folder, const std::string &tempId,
                                    const std::string &why, int64_t size) {
  ReportAttemptLeft(manager_, pid_, server_->HostFolderId(folder),
                    cutAttempts_.AddRefused(tempId, size), server_->ShownName(LastName(tempId)),
                    why);
}

void OurFiles::CheckCutAttempts(const std::string &folder,
                                const std::map<std::string, int64_t> &listed) {
  TemporaryLooks looks;
  looks.listed = ListedTemporaries(listed);
  looks.look = [&](const std::string &temporary, bool timed, TemporaryLook *seen) {
    _FS_FILE_V2 record;
    const int looked = server_->LookAt(temporary, &record);
    seen->present = looked == SUCCESS && !record.IsFolder();
    seen->size = seen->present ? record.size : -1;
    if (seen->present && timed && !server_->ModifiedAt(temporary, &seen->modified))
      seen->modified = 0;
    return looked == SUCCESS || looked == FILE_NOT_FOUND;
  };
  looks.now = [&](int64_t *now) { return ServerNow(folder, now); };
  looks.remove = [&](const std::string &temporary, std::string *refusal) {
    return RemoveTemporary(temporary, refusal, listed.count(temporary) > 0);
  };
  const std::string key = FolderKey(folder);
  const std::string hostFolder = server_->HostFolderId(folder);
  cutAttempts_.Check(
      [&](const std::string &temporary) {
        std::lock_guard<std::mutex> lock(mutex_);
        return FolderKey(ParentId(temporary)) == key && !live_.count(temporary);
      },
      looks, "Protocol::_GetFileList", [&](const CutAttempt &attempt, const std::string &refusal) {
        ReportAttemptLeft(manager_, pid_, hostFolder, attempt,
                          server_->ShownName(LastName(attempt.temporary)), refusal);
      });
}

bool OurFiles::RemoveSettledAsides(const std::vector<std::pair<std::string, uint64_t>> &asides,
                                   const std::set<uint64_t> &filesNamed) {
  bool left = false;
  for (const auto &[id, target] : asides) {
    if (!filesNamed.count(target)) {
      WriteLog(FrameLogger(), LOG_WARNING,
               "[PROTOCOL  ] %s an old file is kept aside while its name holds no file: [%s]",
               "Protocol::_GetFileList", id.c_str());
      left = true;
      continue;
    }
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s removes an old file kept aside, its name holds a file again: [%s]",
             "Protocol::_GetFileList", id.c_str());
    if (!server_->RemoveOurs(id, false, nullptr)) {
      left = true;
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    keptAside_.erase(id);
  }
  return left;
}

void OurFiles::AsideDone(const std::string &asideId) {
  // The new file stands under the name: a listing removes the old one when
  // this cannot.
  server_->RemoveOurs(asideId, false, nullptr);
}

void OurFiles::KeepAside(const std::string &asideId, const std::string &targetId) {
  std::lock_guard<std::mutex> lock(mutex_);
  keptAside_[asideId] = targetId;
}

void OurFiles::RemoveKeptAside(const std::string &targetId) {
  std::vector<std::string> settled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = keptAside_.begin(); it != keptAside_.end();) {
      if (it->second == targetId) {
        settled.push_back(it->first);
        it = keptAside_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Whatever becomes of these, a later listing removes them now.
  for (const std::string &id : settled) server_->RemoveOurs(id, false, nullptr);
}

bool OurFiles::RenamesRefusedIn(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  return noRenameFolders_.count(FolderKey(folder)) > 0;
}

void OurFiles::NoteRenamesRefusedIn(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  noRenameFolders_.insert(FolderKey(folder));
}

}  // namespace ftp
