// What the keeping of our files (OurFiles) knows of how a folder takes a
// file written over another: written over in place, or stored by the
// server under a name of its own (a copy of ours, removed or said until it
// is); and whether a replace there would leave one more file of ours that
// nothing can take away.
#include <algorithm>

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
  // Written in place here, as every write onto a name was: no file the
  // server made beside a name is a copy of ours.
  if (way == Overwrite::kInPlace) here->untold.clear();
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

std::string OurFiles::UntoldWords(const std::vector<std::string> &copies, bool stored) {
  std::string names;
  for (const std::string &copy : copies)
    names += (names.empty() ? "\"" : ", \"") + server_->ShownName(LastName(copy)) + "\"";
  const std::string where =
      stored ? "the server stored a write of ours onto this name under a name of its own"
             : "whether this name or a file the server made holds a write of ours cannot be told";
  if (names.empty())
    return where + ", and no new file of its size shows which is the copy of ours, so none is "
                   "removed";
  if (copies.size() == 1)
    return where + "; whether " + names +
           " is the copy of ours cannot be told (it may be another client's file), so it is not "
           "removed";
  return where + "; which of " + names +
         " is the copy of ours cannot be told (another client's file may be among them), so "
         "none is removed";
}

std::string OurFiles::NoteUntold(const std::string &targetId, int64_t size,
                                 const std::vector<std::string> &copies, bool stored) {
  const std::string folder = ParentId(targetId);
  UntoldCopies untold{targetId, LocalSeconds(), size, copies};
  {
    const auto here = Folder(folder);
    std::lock_guard<std::mutex> lock(here->mutex);
    // Those of an earlier write onto the name, of the same size, stay
    // among them.
    const auto earlier = here->untold.find(targetId);
    if (earlier != here->untold.end() && earlier->second.size == size)
      for (const std::string &copy : earlier->second.copies)
        if (std::find(untold.copies.begin(), untold.copies.end(), copy) == untold.copies.end())
          untold.copies.push_back(copy);
    // Kept only where a copy can be looked for again.
    if (!untold.copies.empty()) here->untold[targetId] = untold;
    if (stored) {
      here->overwrite = Overwrite::kElsewhere;
      here->overwriteRefused = true;
    }
  }
  const std::string words = UntoldWords(untold.copies, stored);
  const std::string hostFolder = server_->HostFolderId(folder);
  if (!untold.copies.empty()) ReportUntoldCopies(manager_, pid_, hostFolder, untold);
  ReportRefusedRemoval(manager_, pid_, hostFolder, server_->ShownName(LastName(targetId)), words,
                       "untold");
  return words;
}

std::string OurFiles::UntoldFor(const std::string &targetId) {
  const auto here = Folder(ParentId(targetId), false);
  if (!here) return std::string();
  std::vector<std::string> copies;
  {
    std::lock_guard<std::mutex> lock(here->mutex);
    const auto untold = here->untold.find(targetId);
    if (untold == here->untold.end()) return std::string();
    copies = untold->second.copies;
  }
  return UntoldWords(copies, true);
}

bool OurFiles::HasUntoldIn(const std::string &folder) {
  const auto here = Folder(folder, false);
  if (!here) return false;
  std::lock_guard<std::mutex> lock(here->mutex);
  return !here->untold.empty();
}

void OurFiles::CheckUntold(const std::string &folder, const std::map<std::string, int64_t> &files) {
  const auto here = Folder(folder, false);
  if (!here) return;
  std::vector<UntoldCopies> staying;
  {
    std::lock_guard<std::mutex> lock(here->mutex);
    for (auto it = here->untold.begin(); it != here->untold.end();) {
      UntoldCopies &untold = it->second;
      std::vector<std::string> left;
      for (const std::string &copy : untold.copies) {
        const auto shown = files.find(copy);
        if (shown != files.end() && shown->second == untold.size) left.push_back(copy);
      }
      // Gone, or other files now: nothing of ours there any more.
      if (left.empty()) {
        it = here->untold.erase(it);
        continue;
      }
      untold.copies = left;
      staying.push_back(untold);
      ++it;
    }
    // A copy of ours stands among them: the server stores writes onto
    // names there under names of its own.
    if (!staying.empty()) {
      here->overwrite = Overwrite::kElsewhere;
      here->overwriteRefused = true;
    }
  }
  const std::string hostFolder = server_->HostFolderId(folder);
  for (const UntoldCopies &untold : staying) {
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s which copy of a write onto [%s] is ours cannot be told, none is "
             "removed",
             "Protocol::_GetFileList", untold.target.c_str());
    ReportUntoldCopies(manager_, pid_, hostFolder, untold);
    ReportRefusedRemoval(manager_, pid_, hostFolder, server_->ShownName(LastName(untold.target)),
                         UntoldWords(untold.copies, true), "untold");
  }
}

void OurFiles::NoteUnsettled(const std::string &targetId, const UnsettledWrite &write) {
  const auto here = Folder(ParentId(targetId));
  std::lock_guard<std::mutex> lock(here->mutex);
  const auto earlier = here->unsettled.find(targetId);
  if (earlier == here->unsettled.end()) {
    here->unsettled[targetId] = write;
    return;
  }
  // A copy of the earlier write came after the earlier listing: the files
  // that listing showed are the ones to go by.
  const auto before = std::move(earlier->second.before);
  earlier->second = write;
  earlier->second.before = before;
}

bool OurFiles::TakeUnsettled(const std::string &targetId, UnsettledWrite *write) {
  const auto here = Folder(ParentId(targetId), false);
  if (!here) return false;
  std::lock_guard<std::mutex> lock(here->mutex);
  const auto kept = here->unsettled.find(targetId);
  if (kept == here->unsettled.end()) return false;
  *write = std::move(kept->second);
  here->unsettled.erase(kept);
  return true;
}

}  // namespace ftp
