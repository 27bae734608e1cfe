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
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = overwrite_.find(FolderKey(folder));
  return found == overwrite_.end() ? Overwrite::kUnknown : found->second;
}

void OurFiles::NoteOverwriteIn(const std::string &folder, Overwrite way) {
  const std::string key = FolderKey(folder);
  std::lock_guard<std::mutex> lock(mutex_);
  overwrite_[key] = way;
  // No stuck file of ours there is written over either: it would only
  // leave another copy beside it.
  if (way == Overwrite::kElsewhere) overwriteRefusedIn_.insert(key);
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
    std::lock_guard<std::mutex> lock(mutex_);
    storedCopies_[FolderKey(folder)][copyId] = copy;
    storedCopyRefused_.insert(copyId);
    removalRefusedIn_.insert(FolderKey(folder));
  }
  const std::string hostFolder = server_->HostFolderId(folder);
  ReportStoredCopy(manager_, pid_, hostFolder, copy);
  ReportRefusedRemoval(manager_, pid_, hostFolder, server_->ShownName(LastName(copyId)), *reply,
                       "stored");
  Said(copyId);
  return false;
}

bool OurFiles::IsStoredCopy(const std::string &id, int64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto folder = storedCopies_.find(FolderKey(ParentId(id)));
  if (folder == storedCopies_.end()) return false;
  const auto copy = folder->second.find(id);
  return copy != folder->second.end() && copy->second.size == size;
}

bool OurFiles::HasStoredCopiesIn(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  return storedCopies_.count(FolderKey(folder)) > 0;
}

void OurFiles::CheckStoredCopies(const std::string &folder,
                                 const std::map<std::string, int64_t> &listed) {
  const std::string key = FolderKey(folder);
  std::vector<std::pair<StoredCopy, bool>> staying;  // and whether its removal was tried
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto here = storedCopies_.find(key);
    if (here == storedCopies_.end()) return;
    for (auto it = here->second.begin(); it != here->second.end();) {
      const auto shown = listed.find(it->first);
      // Gone, or another file now: nothing of ours there any more.
      if (shown == listed.end() || shown->second != it->second.size) {
        it = here->second.erase(it);
        continue;
      }
      staying.emplace_back(it->second, storedCopyRefused_.count(it->first) > 0);
      ++it;
    }
    if (here->second.empty()) storedCopies_.erase(here);
    // The server stored a write of ours there under a name of its own.
    if (!staying.empty()) {
      overwrite_[key] = Overwrite::kElsewhere;
      overwriteRefusedIn_.insert(key);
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
          std::lock_guard<std::mutex> lock(mutex_);
          const auto here = storedCopies_.find(key);
          if (here != storedCopies_.end() && here->second.erase(copy.copy) &&
              here->second.empty())
            storedCopies_.erase(here);
        }
        NoLongerStays(copy.copy);
        continue;
      }
      if (reply.empty()) reply = "the server did not show it gone";
      std::lock_guard<std::mutex> lock(mutex_);
      storedCopyRefused_.insert(copy.copy);
      removalRefusedIn_.insert(key);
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
  std::lock_guard<std::mutex> lock(mutex_);
  renameDoneIn_.insert(FolderKey(folder));
}

bool OurFiles::RenameDoneIn(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  return renameDoneIn_.count(FolderKey(folder)) > 0;
}

void OurFiles::NoteAsideNeededIn(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  asideNeededIn_.insert(FolderKey(folder));
}

bool OurFiles::ReplaceAddsOneIn(const std::string &folder) {
  const std::string key = FolderKey(folder);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!asideNeededIn_.count(key) || !overwriteRefusedIn_.count(key)) return false;
  }
  return RemovalRefusedIn(folder);
}

}  // namespace ftp
