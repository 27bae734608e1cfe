// What the keeping of our files (OurFiles) knows of how a folder takes a
// file written over another: written over in place, or stored by the
// server under a name of its own (a copy of ours, removed or said until it
// is); and whether a replace there would leave one more file of ours that
// nothing can take away.
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/leftover_report.h"
#include "plugins/ftp/our_files.h"
#include "plugins/ftp/server_path.h"

namespace ftp {

OurFiles::Overwrite OurFiles::OverwriteIn(const std::string &folder) {
  const auto here = Folder(folder, false);
  if (!here) return Overwrite::kUnknown;
  std::lock_guard<std::mutex> lock(here->mutex);
  return here->overwrite;
}

void OurFiles::NoteOverwriteIn(const std::string &folder, Overwrite way) {
  const auto here = Folder(folder);
  std::lock_guard<std::mutex> lock(here->mutex);
  here->overwrite = way;
  // No stuck file of ours there is written over either: it would only
  // leave another copy beside it.
  if (way == Overwrite::kElsewhere) here->overwriteRefused = true;
}

std::unique_lock<std::mutex> OurFiles::LearnWritesOnto(const std::string &folder) {
  // The record outlives the lock: records are never dropped.
  return std::unique_lock<std::mutex>(Folder(folder)->learning);
}

bool OurFiles::StoredCopyFound(const std::string &copyId, int64_t size, std::string *reply) {
  const std::string folder = ParentId(copyId);
  NoteOverwriteIn(folder, Overwrite::kElsewhere);
  WriteLog(FrameLogger(), LOG_WARNING,
           "[PROTOCOL  ] %s the server stored a file written over another as [%s]",
           "Protocol::Upload", copyId.c_str());
  if (server_->RemoveOurs(copyId, false, reply) == OurFilesServer::Removal::kDone) return true;
  if (reply->empty()) *reply = "the server did not show it gone";
  const StoredCopy copy{copyId, LocalSeconds(), size};
  {
    const auto here = Folder(folder);
    std::lock_guard<std::mutex> lock(here->mutex);
    here->storedCopies[copyId] = copy;
    here->storedCopyRefused.insert(copyId);
    here->removalRefused = true;
  }
  const std::string hostFolder = server_->HostFolderId(folder);
  ReportStoredCopy(manager_, pid_, hostFolder, copy);
  ReportRefusedRemoval(manager_, pid_, hostFolder, server_->ShownName(LastName(copyId)), *reply,
                       "stored");
  Said(copyId);
  return false;
}

bool OurFiles::IsStoredCopy(const std::string &id, int64_t size) {
  const auto here = Folder(ParentId(id), false);
  if (!here) return false;
  std::lock_guard<std::mutex> lock(here->mutex);
  const auto copy = here->storedCopies.find(id);
  return copy != here->storedCopies.end() && copy->second.size == size;
}

bool OurFiles::HasStoredCopiesIn(const std::string &folder) {
  const auto here = Folder(folder, false);
  if (!here) return false;
  std::lock_guard<std::mutex> lock(here->mutex);
  return !here->storedCopies.empty();
}

void OurFiles::CheckStoredCopies(const std::string &folder,
                                 const std::map<std::string, int64_t> &listed) {
  std::vector<std::pair<StoredCopy, bool>> staying;  // and whether its removal was tried
  const auto here = Folder(folder, false);
  if (!here) return;
  {
    std::lock_guard<std::mutex> lock(here->mutex);
    std::map<std::string, StoredCopy> &copies = here->storedCopies;
    for (auto it = copies.begin(); it != copies.end();) {
      const auto shown = listed.find(it->first);
      // Gone, or another file now: nothing of ours there any more.
      if (shown == listed.end() || shown->second != it->second.size) {
        it = copies.erase(it);
        continue;
      }
      staying.emplace_back(it->second, here->storedCopyRefused.count(it->first) > 0);
      ++it;
    }
    // The server stored a write of ours there under a name of its own.
    if (!staying.empty()) {
      here->overwrite = Overwrite::kElsewhere;
      here->overwriteRefused = true;
    }
  }
  const std::string hostFolder = server_->HostFolderId(folder);
  for (const auto &[copy, tried] : staying) {
    std::string reply;
    if (!tried) {
      if (server_->RemoveOurs(copy.copy, false, &reply) == OurFilesServer::Removal::kDone) {
        WriteLog(FrameLogger(), LOG_MESSAGE,
                 "[PROTOCOL  ] %s removed a copy the server had stored under a name of its own: "
                 "[%s]",
                 "Protocol::_GetFileList", copy.copy.c_str());
        {
          std::lock_guard<std::mutex> lock(here->mutex);
          here->storedCopies.erase(copy.copy);
        }
        NoLongerStays(copy.copy);
        continue;
      }
      if (reply.empty()) reply = "the server did not show it gone";
      std::lock_guard<std::mutex> lock(here->mutex);
      here->storedCopyRefused.insert(copy.copy);
      here->removalRefused = true;
    }
    ReportStoredCopy(manager_, pid_, hostFolder, copy);
    // A removal this object was refused already is said by that refusal.
    if (tried) continue;
    ReportRefusedRemoval(manager_, pid_, hostFolder, server_->ShownName(LastName(copy.copy)),
                         reply, "stored");
    Said(copy.copy);
  }
}

void OurFiles::NoteRenameDoneIn(const std::string &folder) {
  const auto here = Folder(folder);
  std::lock_guard<std::mutex> lock(here->mutex);
  here->renameDone = true;
}

bool OurFiles::RenameDoneIn(const std::string &folder) {
  const auto here = Folder(folder, false);
  if (!here) return false;
  std::lock_guard<std::mutex> lock(here->mutex);
  return here->renameDone;
}

void OurFiles::NoteAsideNeededIn(const std::string &folder) {
  const auto here = Folder(folder);
  std::lock_guard<std::mutex> lock(here->mutex);
  here->asideNeeded = true;
}

bool OurFiles::ReplaceAddsOneIn(const std::string &folder) {
  if (const auto here = Folder(folder, false)) {
    std::lock_guard<std::mutex> lock(here->mutex);
    if (!here->asideNeeded || !here->overwriteRefused) return false;
  } else {
    return false;
  }
  return RemovalRefusedIn(folder);
}

}  // namespace ftp
