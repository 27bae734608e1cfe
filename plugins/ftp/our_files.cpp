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

// How the clock reading's empty file is named in the log.
constexpr char kClockName[] = ".clock";

}  // namespace

OurFiles::OurFiles(OurFilesServer *server, IProtocolManager *manager, std::string pid)
    : server_(server), manager_(manager), pid_(std::move(pid)) {}

std::shared_ptr<OurFiles::OurFolder> OurFiles::Folder(const std::string &folder, bool make) {
  const std::string key = FolderKey(folder);
  std::lock_guard<std::mutex> lock(foldersMutex_);
  const auto found = folders_.find(key);
  if (found != folders_.end()) return found->second;
  if (!make) return nullptr;
  return folders_.emplace(key, std::make_shared<OurFolder>()).first->second;
}

OurFiles::Live::Live(OurFiles &owner, std::string id) : owner_(owner), id_(std::move(id)) {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  owner_.live_.insert(id_);
}

OurFiles::Live::~Live() {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  owner_.live_.erase(id_);
}

void OurFiles::WriteNothing(bool source) { writesNothing_ = source; }

void OurFiles::TakeNotes(const char *notes) {
  cutAttempts_.Take(notes, IsUploadTemporary);
  TakeProbeNotes(notes);
  for (const CutAttempt &attempt : ReadCutAttempts(notes))
    if (attempt.kept && attempt.noRenames && IsUploadTemporary(LastName(attempt.temporary)))
      NoteRenamesRefusedIn(ParentId(attempt.temporary));
  for (const DirectWrite &write : ReadDirectWrites(notes)) {
    const auto here = Folder(ParentId(write.target));
    std::lock_guard<std::mutex> lock(here->mutex);
    DirectWrite &known = here->direct[write.target];
    if (write.at >= known.at) known = write;
  }
  for (const UntoldCopies &untold : ReadUntoldCopies(notes)) {
    const auto here = Folder(ParentId(untold.target));
    std::lock_guard<std::mutex> lock(here->mutex);
    here->untold[untold.target] = untold;
  }
  for (const StoredCopy &copy : ReadStoredCopies(notes)) {
    const auto here = Folder(ParentId(copy.copy));
    std::lock_guard<std::mutex> lock(here->mutex);
    here->storedCopies[copy.copy] = copy;
  }
}

void OurFiles::Listed(const std::string &folder, const ListedOurs &listed, bool forHost) {
  // An old file of ours kept aside there: a replace there moves one aside.
  if (!listed.asides.empty()) NoteAsideNeededIn(folder);
  bool left = !listed.asides.empty() && RemoveSettledAsides(listed.asides, listed.filesNamed);
  if (!listed.temporaries.empty() && RemoveStaleTemporaries(folder, listed.temporaries, forHost))
    left = true;
  if (forHost) {
    CheckCutAttempts(folder, listed.temporaries);
    CheckDirectWrites(folder, listed.files);
    CheckStoredCopies(folder, listed.storedCopies);
    CheckUntold(folder, listed.files);
    JudgeProbes(folder, listed.probes);
  }
  // Nothing else may bring the host back to this folder: told, it lists
  // the folder on a later run, which removes what stays once it can.
  if (left) ReportLeftoverFolder(manager_, pid_, server_->HostFolderId(folder));
}

bool OurFiles::HasDirectWritesIn(const std::string &folder) {
  const auto here = Folder(folder, false);
  if (!here) return false;
  std::lock_guard<std::mutex> lock(here->mutex);
  return !here->direct.empty();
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

OurFiles::Removed OurFiles::RemoveTemporary(const std::string &tempId, bool shown) {
  Removed removed;
  std::string reply;
  const OurFilesServer::Removal removal = server_->RemoveOurs(tempId, false, &reply);
  const bool done = removal == OurFilesServer::Removal::kDone;
  if (!done && shown) {
    removed.refused = removal == OurFilesServer::Removal::kRefused;
    removed.why = reply;
  } else {
    _FS_FILE_V2 seen;
    const int looked = server_->LookAt(tempId, &seen);
    if (looked == FILE_NOT_FOUND) {
      removed.gone = true;
      NoLongerStays(tempId);
      return removed;
    }
    if (looked == SUCCESS) removed.size = seen.size;
    removed.refused = removal == OurFilesServer::Removal::kRefused;
    removed.why = !done                ? reply
                  : looked == SUCCESS ? "the server answered its removal but still shows it"
                                      : "the server answered its removal, but gave no word when "
                                        "it was looked at after it";
  }
  if (removed.why.empty()) removed.why = "the server did not show it gone";
  if (removed.refused) {
    const auto here = Folder(ParentId(tempId));
    std::lock_guard<std::mutex> lock(here->mutex);
    here->removalRefused = true;
  }
  return removed;
}

bool OurFiles::DiscardTemporary(const std::string &folder, const std::string &tempId, bool cut) {
  const Removed removed = RemoveTemporary(tempId);
  if (removed.gone) {
    // A listing may leave it out (a name beginning with "."), and a cut
    // session may write it back: only the note finds it again.
    if (cut) NoteCutAttempt(folder, tempId);
    return true;
  }
  RememberLeftover(folder, tempId);
  // One noted as cut before (an earlier attempt's, discarded again) may
  // still be written by that attempt's session.
  const bool noted = cutAttempts_.Holds(tempId);
  const bool kept =
      noted && !cutAttempts_.Kept([&](const std::string &other) { return other == tempId; }).empty();
  if (noted && !kept) cut = true;
  if (removed.refused && !cut) {
    // Nobody writes it any more: later runs only try its removal again.
    KeepRefusedTemporary(folder, tempId, removed.why, removed.size);
    return false;
  }
  // It may still be written, or its removal was not answered: later runs
  // judge it by its age. It stays now all the same.
  NoteCutAttempt(folder, tempId);
  ReportRefusedRemoval(manager_, pid_, server_->HostFolderId(folder),
                       server_->ShownName(LastName(tempId)), removed.why);
  Said(tempId);
  return false;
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
      // One an upload writes over now (TakeStuck) is no leftover.
      if (FolderKey(ParentId(*it)) == key && !live_.count(*it) &&
          IsTemporaryName(LastName(*it), &h, &hasHash) && h == hash) {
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
  const auto here = Folder(folder);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clockRead_) {
      *now = serverClock_ + std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - clockTakenAt_)
                                .count();
      return true;
    }
  }
  {
    // Refused there once (no write right, no MDTM): asking again only
    // writes into the user's folder again.
    std::lock_guard<std::mutex> lock(here->mutex);
    if (here->clockRefused) return false;
  }
  // Nothing is written into a run's source, which is only read; and where
  // nothing of ours can be removed, the clock's file would stay.
  const char *unread = writesNothing_.load()      ? "a source that is only read"
                       : RemovalRefusedIn(folder) ? "which refuses removals"
                                                  : nullptr;
  if (unread) {
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s the server's clock is not read in [%s], %s",
             "Protocol::_GetFileList", folder.c_str(), unread);
    return false;
  }
  // The server tells the time only as the time of a file it has just
  // written: an empty one of ours, read back and removed. Always under one
  // name, so one that could not be removed is written over, never beside.
  const std::string probeId = ChildId(folder, ClockFileName());
  Live live(*this, probeId);
  bool started = false;
  int64_t written = 0;
  const bool stored = server_->StoreEmpty(probeId, kClockName, &started);
  const bool read = stored && server_->ModifiedAt(probeId, &written);
  // Refused at its end (a quota), the store may leave the empty file all
  // the same: it goes, or stays said.
  DiscardTemporary(folder, probeId);
  if (!read) {
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s the server's clock cannot be read in [%s]: leftovers stay",
             "Protocol::_GetFileList", folder.c_str());
    std::lock_guard<std::mutex> lock(here->mutex);
    here->clockRefused = true;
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
        if (ways.young) ways.young(id, now - modified);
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
                                      const std::map<std::string, int64_t> &listed, bool forHost) {
  std::vector<std::string> ids;
  for (const auto &[id, size] : listed) ids.push_back(id);
  StaleItemWays ways;
  ways.modifiedOf = [&](const std::string &id, int64_t *modified) {
    return server_->ModifiedAt(id, modified);
  };
  ways.remove = [&](const std::string &id, std::string *why) {
    const Removed removed = RemoveTemporary(id, true);
    *why = removed.why;
    return removed.gone;
  };
  // Judged by this machine's clock from now on, at the size listed.
  ways.unjudged = [&](const std::string &id) { cutAttempts_.AddSeen(id, listed.at(id)); };
  // Left for a later run: a row of the run that found it.
  if (forHost)
    ways.young = [&](const std::string &id, int64_t age) {
      TemporaryLeft(folder, id, YoungTemporaryReason(age));
    };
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
  const bool noRenames = RenamesRefusedIn(folder);
  NoteStuck(folder, tempId);
  ReportAttemptLeft(manager_, pid_, server_->HostFolderId(folder),
                    cutAttempts_.AddRefused(tempId, size, noRenames),
                    server_->ShownName(LastName(tempId)), why);
  Said(tempId);
}

void OurFiles::NoteStuck(const std::string &folder, const std::string &id) {
  const auto here = Folder(folder);
  std::lock_guard<std::mutex> lock(here->mutex);
  here->removalRefused = true;
  here->stuck.insert(id);
}

void OurFiles::Said(const std::string &id) {
  const std::string folder = server_->HostFolderId(ParentId(id));
  std::lock_guard<std::mutex> lock(mutex_);
  said_[id] = folder;
}

void OurFiles::NoLongerStays(const std::string &id) {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto said = said_.find(id);
    if (said == said_.end()) return;
    folder = said->second;
    said_.erase(said);
  }
  // The row said of it goes: only what stays is a row of the run.
  ReportRefusedRemoval(manager_, pid_, folder, server_->ShownName(LastName(id)), "", "gone");
}

bool OurFiles::RemovalRefusedIn(const std::string &folder) {
  const std::string key = FolderKey(folder);
  if (const auto here = Folder(folder, false)) {
    std::lock_guard<std::mutex> lock(here->mutex);
    if (here->removalRefused) return true;
  }
  return !cutAttempts_
              .Kept([&](const std::string &temporary) { return FolderKey(ParentId(temporary)) == key; })
              .empty();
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
    const Removed removed = RemoveTemporary(temporary, listed.count(temporary) > 0);
    *refusal = removed.why;
    return removed.gone;
  };
  const std::string key = FolderKey(folder);
  const std::string hostFolder = server_->HostFolderId(folder);
  cutAttempts_.Check(
      [&](const std::string &temporary) {
        std::lock_guard<std::mutex> lock(mutex_);
        return FolderKey(ParentId(temporary)) == key && !live_.count(temporary);
      },
      looks, "Protocol::_GetFileList",
      [&](const CutAttempt &attempt, const std::string &refusal, const std::string &left) {
        // Kept: its removal was refused to this object, now or before.
        if (attempt.kept) NoteStuck(folder, attempt.temporary);
        ReportAttemptLeft(manager_, pid_, hostFolder, attempt,
                          server_->ShownName(LastName(attempt.temporary)), refusal);
        if (!refusal.empty()) Said(attempt.temporary);
        if (!left.empty()) TemporaryLeft(folder, attempt.temporary, left);
      });
}

void OurFiles::TemporaryLeft(const std::string &folder, const std::string &tempId,
                             const std::string &why) {
  WriteLog(FrameLogger(), LOG_WARNING,
           "[PROTOCOL  ] %s a temporary file of ours is left for a later run: [%s] %s",
           "Protocol::_GetFileList", tempId.c_str(), why.c_str());
  ReportTemporaryLeft(manager_, pid_, server_->HostFolderId(folder),
                      server_->ShownName(LastName(tempId)), why);
  Said(tempId);
}

void OurFiles::CheckDirectWrites(const std::string &folder,
                                 const std::map<std::string, int64_t> &files) {
  std::vector<std::pair<DirectWrite, int64_t>> incomplete;  // and the size listed
  const auto here = Folder(folder, false);
  if (!here) return;
  {
    std::lock_guard<std::mutex> lock(here->mutex);
    std::map<std::string, DirectWrite> &writes = here->direct;
    if (writes.empty()) return;
    std::set<std::string> live;
    {
      std::lock_guard<std::mutex> items(mutex_);
      live = live_;
    }
    for (auto it = writes.begin(); it != writes.end();) {
      if (live.count(it->first)) {
        ++it;
        continue;
      }
      const auto listed = files.find(it->first);
      // Whole, or gone (a name the listing does not show holds nothing of
      // it): the note ends.
      if (listed == files.end() || listed->second == it->second.size) {
        it = writes.erase(it);
        continue;
      }
      incomplete.emplace_back(it->second, listed->second);
      ++it;
    }
  }
  const std::string hostFolder = server_->HostFolderId(folder);
  for (const auto &[write, size] : incomplete) {
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s a file written straight to its name holds %lld of %lld bytes: [%s]",
             "Protocol::_GetFileList", static_cast<long long>(size),
             static_cast<long long>(write.size), write.target.c_str());
    ReportDirectWrite(manager_, pid_, hostFolder, write);
    ReportIncompleteCopy(manager_, pid_, hostFolder, server_->ShownName(LastName(write.target)),
                         std::to_string(size) + " of " + std::to_string(write.size) +
                             " bytes are there");
  }
}

void OurFiles::NoteDirectWrite(const std::string &folder, const std::string &targetId,
                               int64_t size) {
  const DirectWrite write{targetId, LocalSeconds(), size};
  {
    const auto here = Folder(folder);
    std::lock_guard<std::mutex> lock(here->mutex);
    here->direct[targetId] = write;
  }
  ReportDirectWrite(manager_, pid_, server_->HostFolderId(folder), write);
}

void OurFiles::DirectWriteDone(const std::string &targetId) {
  const auto here = Folder(ParentId(targetId), false);
  if (!here) return;
  std::lock_guard<std::mutex> lock(here->mutex);
  here->direct.erase(targetId);
}

std::string OurFiles::IncompleteCopy(const std::string &targetId) {
  int64_t size = -1;
  {
    const auto here = Folder(ParentId(targetId), false);
    if (!here) return std::string();
    std::lock_guard<std::mutex> lock(here->mutex);
    const auto noted = here->direct.find(targetId);
    if (noted == here->direct.end()) return std::string();
    size = noted->second.size;
  }
  _FS_FILE_V2 there;
  if (server_->LookAt(targetId, &there) != SUCCESS || there.IsFolder() || there.size < 0 ||
      there.size == size)
    return std::string();
  return "the copy on the server is incomplete (" + std::to_string(there.size) + " of " +
         std::to_string(size) + " bytes are there)";
}

std::string OurFiles::TakeStuck(const std::string &folder) {
  const auto here = Folder(folder, false);
  if (!here) return std::string();
  std::lock_guard<std::mutex> lock(here->mutex);
  if (here->overwriteRefused) return std::string();
  std::lock_guard<std::mutex> items(mutex_);
  for (auto it = here->stuck.begin(); it != here->stuck.end(); ++it) {
    if (live_.count(*it)) continue;
    const std::string id = *it;
    here->stuck.erase(it);
    live_.insert(id);
    return id;
  }
  return std::string();
}

void OurFiles::ReturnStuck(const std::string &id, bool overwriteRefused) {
  const auto here = Folder(ParentId(id));
  std::lock_guard<std::mutex> lock(here->mutex);
  here->stuck.insert(id);
  if (overwriteRefused) here->overwriteRefused = true;
  std::lock_guard<std::mutex> items(mutex_);
  live_.erase(id);
}

void OurFiles::Reused(const std::string &id) {
  NoLongerStays(id);
  if (const auto here = Folder(ParentId(id), false)) {
    std::lock_guard<std::mutex> lock(here->mutex);
    here->stuck.erase(id);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(id);
    failed_.erase(id);
    keptAside_.erase(id);
  }
  cutAttempts_.Forget(id);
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
    std::string reply;
    if (server_->RemoveOurs(id, false, &reply) != OurFilesServer::Removal::kDone) {
      left = true;
      AsideRefused(id, reply);
      continue;
    }
    NoLongerStays(id);
    std::lock_guard<std::mutex> lock(mutex_);
    keptAside_.erase(id);
  }
  return left;
}

void OurFiles::AsideDone(const std::string &asideId) {
  // The new file stands under the name: a listing removes the old one when
  // this cannot.
  std::string reply;
  if (server_->RemoveOurs(asideId, false, &reply) == OurFilesServer::Removal::kDone) {
    NoLongerStays(asideId);
    return;
  }
  AsideRefused(asideId, reply);
  ReportLeftoverFolder(manager_, pid_, server_->HostFolderId(ParentId(asideId)));
}

void OurFiles::AsideRefused(const std::string &asideId, const std::string &reply) {
  const std::string folder = ParentId(asideId);
  WriteLog(FrameLogger(), LOG_WARNING,
           "[PROTOCOL  ] %s an old file kept aside could not be removed: [%s] %s",
           "Protocol::Upload", asideId.c_str(), reply.c_str());
  NoteStuck(folder, asideId);
  ReportRefusedRemoval(manager_, pid_, server_->HostFolderId(folder),
                       server_->ShownName(LastName(asideId)),
                       reply.empty() ? "the server did not show it gone" : reply, "aside");
  Said(asideId);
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
  for (const std::string &id : settled) AsideDone(id);
}

bool OurFiles::RenamesRefusedIn(const std::string &folder) {
  const auto here = Folder(folder, false);
  if (!here) return false;
  std::lock_guard<std::mutex> lock(here->mutex);
  return here->renamesRefused;
}

void OurFiles::NoteRenamesRefusedIn(const std::string &folder) {
  const auto here = Folder(folder);
  std::lock_guard<std::mutex> lock(here->mutex);
  here->renamesRefused = true;
}

bool OurFiles::RenamesToLearnIn(const std::string &folder) {
  if (const auto here = Folder(folder, false)) {
    std::lock_guard<std::mutex> lock(here->mutex);
    if (here->renamesRefused || here->renameDone) return false;
  }
  return !RemovalRefusedIn(folder);
}

std::unique_lock<std::mutex> OurFiles::LearnRenames(const std::string &folder) {
  const auto here = Folder(folder);
  return std::unique_lock<std::mutex>(here->renameLearning);
}

}  // namespace ftp
