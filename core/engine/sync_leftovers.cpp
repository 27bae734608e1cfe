// Sync: the target folders where uploads cut short may have left something
// of ours (a temporary, an old file kept aside) that a listing could not
// remove yet. A run lists a target folder only when something there is to be
// copied, so without them such a leftover would stay until the folder
// changes. The history remembers a folder from before the first upload into
// it starts (a run killed at any point leaves the mark) until its uploads end
// stored, with no temporary of a failed attempt left behind, or a listing of
// it reports nothing of ours; a remembered folder the walk no longer reaches
// is found by its path and listed all the same. Where what is left cannot be
// told by a listing (an attempt cut while its bytes were on the way, whose
// temporary a server may write back after its removal or leave out of
// listings), the plug-in gives a note with its report: kept with the folder
// and handed back to the next runs' target, until a listing of the folder
// reports it no more. A source's object gives notes too (a temporary of
// ours in a source folder, judged by this machine's clock since nothing is
// written into a source): kept with the source folder under a key of its
// own (SourceNotesKey), handed back to the next runs' source.
#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "common/aerror.h"
#include "common/json_object.h"
#include "common/utf8_text.h"
#include "common/write_log.h"
#include "core/engine/source_notes_key.h"
#include "core/engine/sync.h"
#include "core/history/file_db.h"

namespace {

// "/a/b" -> {"a", "b"}; "/" -> {}.
std::vector<std::string> PathNames(const std::string &path) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

}  // namespace

void Sync::NoteLeftoverReport(const char *pid, const char *folderId, const std::string *note) {
  if (!pid || !folderId) return;
  std::string path;  // an upload's folder whose note is written now
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    // A source's listing reports its own folders, whose ids can equal the
    // target's (two servers laid out alike): kept apart.
    if (!targetPids.count(pid)) {
      if (sourcePids.count(pid) && note) sourceListingNotes[folderId].insert(*note);
      return;
    }
    unlistedReports.insert(folderId);
    const auto transfer = transferThreads.find(std::this_thread::get_id());
    if (transfer == transferThreads.end()) {
      leftoverReports.insert(folderId);
      if (note) listingNotes[folderId].insert(*note);
      return;
    }
    // An upload's report is no listing's: a later listing of the folder that
    // reports nothing is the latest word on it. Its note is written at once:
    // a run that ends early (killed, stopped) keeps it.
    // An attempt is cut in the folder its upload writes into, whatever id
    // the plug-in gave it.
    const File *folder = transfer->second;
    if (!note || !folder) return;
    unlistedReports.insert(folder->record.id);
    path = folder->AbsolutePath();
    if (!leftoverNotes[path].insert(*note).second) return;
  }
  if (!fileDb->AddLeftoverFolder(path) || !fileDb->AddLeftoverNote(path, *note))
    WriteLog(services.log, LOG_WARNING,
             "[QUILLFERN ] %s could not be remembered for an upload attempt cut short there",
             path.c_str());
}

void Sync::NoteLeftoverNote(const char *pid, const char *value) {
  if (!value) return;
  try {
    JsonObject report(value);
    if (!report.Has("/folder") || !report.Has("/note")) return;
    const JsonObject folder = report.Get("/folder"), note = report.Get("/note");
    if (!folder.Node().isString() || !note.Node().isString()) return;
    const std::string text = note.AsString();
    NoteLeftoverReport(pid, folder.AsString().c_str(), &text);
  } catch (...) {
    WriteLog(services.log, LOG_WARNING, "[QUILLFERN ] A leftover note that cannot be read : %s",
             value);
  }
}

void Sync::NoteLeftoverRefusal(const char *pid, const char *value, bool incomplete) {
  if (!pid || !value) return;
  std::string folderId;
  LeftoverRow row;
  row.kind = incomplete ? LeftoverRow::kIncomplete : LeftoverRow::kTemporary;
  try {
    JsonObject report(value);
    for (const auto &[field, text] :
         {std::make_pair("/folder", &folderId), std::make_pair("/name", &row.name),
          std::make_pair("/reason", &row.reason)}) {
      if (!report.Has(field)) return;
      const JsonObject member = report.Get(field);
      if (!member.Node().isString()) return;
      *text = member.AsString();
    }
    if (!incomplete && report.Has("/kind") && report.Get("/kind").Node().isString()) {
      const std::string kind = report.Get("/kind").AsString();
      if (kind == "aside") row.kind = LeftoverRow::kAside;
      if (kind == "stored") row.kind = LeftoverRow::kStored;
      if (kind == "untold") row.kind = LeftoverRow::kUntold;
      if (kind == "unjudged") row.kind = LeftoverRow::kUnjudged;
      if (kind == "gone") row.kind = LeftoverRow::kGone;
    }
  } catch (...) {
    WriteLog(services.log, LOG_WARNING,
             "[QUILLFERN ] A report of a leftover not removed that cannot be read : %s", value);
    return;
  }
  std::string path;  // an upload's folder, whose row is shown now
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    if (!targetPids.count(pid)) {
      // Something of ours a source's listing left in the source folder. A
      // temporary merely left for later there is no problem of a run that
      // only reads: another's upload may be writing it, and no run of this
      // profile made it.
      if (sourcePids.count(pid) && row.kind != LeftoverRow::kUnjudged)
        sourceRefusals[folderId].push_back(std::move(row));
      return;
    }
    const auto transfer = transferThreads.find(std::this_thread::get_id());
    if (transfer == transferThreads.end() || !transfer->second) {
      listingRefusals[folderId].push_back(std::move(row));
      return;
    }
    path = transfer->second->AbsolutePath();
  }
  NoteRefusedRemoval(path, row);
}

void Sync::ShowLeftoverRefusals(const std::string &folderId, const std::string &path,
                                const std::set<std::string> &uploading) {
  std::vector<LeftoverRow> rows;
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    const auto listed = listingRefusals.find(folderId);
    if (listed == listingRefusals.end()) return;
    rows.swap(listed->second);
    listingRefusals.erase(listed);
  }
  for (const LeftoverRow &row : rows)
    if (row.kind != LeftoverRow::kIncomplete || !uploading.count(row.name))
      NoteRefusedRemoval(path, row);
}

void Sync::ShowSourceRefusals(const File *sourceFolder) {
  std::vector<LeftoverRow> rows;
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    const auto listed = sourceRefusals.find(sourceFolder->record.id);
    if (listed == sourceRefusals.end()) return;
    rows.swap(listed->second);
    sourceRefusals.erase(listed);
  }
  for (const LeftoverRow &row : rows) NoteRefusedRemoval(sourceFolder->AbsolutePath(), row);
}

void Sync::KeepSourceNotes(const File *sourceFolder) {
  std::set<std::string> notes;
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    const auto listed = sourceListingNotes.find(sourceFolder->record.id);
    if (listed != sourceListingNotes.end()) {
      notes.swap(listed->second);
      sourceListingNotes.erase(listed);
    }
  }
  // The listing's notes are all that stays to judge there.
  const std::string key = SourceNotesKey(sourceFolder->AbsolutePath());
  const auto kept = sourceNotes.find(key);
  if (kept == sourceNotes.end() ? notes.empty() : kept->second == notes) return;
  if (notes.empty()) {
    if (fileDb->RemoveLeftoverFolder(key)) sourceNotes.erase(kept);
    return;
  }
  if (fileDb->AddLeftoverFolder(key) && fileDb->SetLeftoverNotes(key, notes))
    sourceNotes[key] = std::move(notes);
  else
    WriteLog(services.log, LOG_WARNING,
             "[QUILLFERN ] %s could not be remembered for a temporary of ours it holds",
             sourceFolder->AbsolutePath().c_str());
}

void Sync::NoteRefusedRemoval(const std::string &path, const LeftoverRow &row) {
  const std::string item = path + (path.empty() || path.back() != '/' ? "/" : "") + row.name;
  // A later upload of the run may still write over such a file and put it
  // under its name: only what stays once the transfers are over is said.
  std::lock_guard<std::mutex> lock(leftoverMutex);
  if (row.kind == LeftoverRow::kGone)
    stayingRows.erase(item);
  else if (!shownRefusals.count(item))
    stayingRows[item] = row;
}

void Sync::ShowStayingLeftovers() {
  std::map<std::string, LeftoverRow> rows;
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    rows.swap(stayingRows);
    for (const auto &[item, row] : rows) shownRefusals.insert(item);
  }
  for (const auto &[item, row] : rows) {
    const QString reason = QString::fromStdString(EscapeInvalidUtf8(row.reason));
    NoteProblem(EscapeInvalidUtf8(item),
                row.kind == LeftoverRow::kAside
                    ? tr("An old copy kept aside could not be removed : %1").arg(reason)
                : row.kind == LeftoverRow::kStored
                    ? tr("A copy of ours the server stored under this name could not be "
                         "removed : %1")
                          .arg(reason)
                : row.kind == LeftoverRow::kUntold
                    ? tr("Which file holds the copy of ours cannot be told : %1").arg(reason)
                : row.kind == LeftoverRow::kUnjudged
                    ? tr("A temporary file of ours is left for a later run : %1").arg(reason)
                : row.kind == LeftoverRow::kIncomplete
                    ? tr("The copy on the server is incomplete : %1").arg(reason)
                    : tr("A temporary file of ours could not be removed : %1").arg(reason));
  }
}

void Sync::NoteTransferThread(bool on, const File *folder) {
  std::lock_guard<std::mutex> lock(leftoverMutex);
  if (on)
    transferThreads[std::this_thread::get_id()] = folder;
  else
    transferThreads.erase(std::this_thread::get_id());
}

bool Sync::TakeLeftoverReport(const std::string &folderId, std::set<std::string> *notes) {
  std::lock_guard<std::mutex> lock(leftoverMutex);
  // The folder's listing is looked at now: what it reports (or not) is the
  // latest word on it.
  unlistedReports.erase(folderId);
  notes->clear();
  const auto listed = listingNotes.find(folderId);
  if (listed != listingNotes.end()) {
    notes->swap(listed->second);
    listingNotes.erase(listed);
  }
  return leftoverReports.erase(folderId) > 0 || !notes->empty();
}

void Sync::HandBackLeftoverNotes() {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!fileDb->GetLeftoverNotes(rows) || rows.empty()) return;
  JsonObject targetNotes("[]"), sourceSideNotes("[]");
  bool forTarget = false, forSource = false;
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    for (const auto &[path, note] : rows) {
      if (IsSourceNotesKey(path)) {
        sourceNotes[path].insert(note);
        sourceSideNotes.Append(note);
        forSource = true;
      } else {
        leftoverNotes[path].insert(note);
        targetNotes.Append(note);
        forTarget = true;
      }
    }
  }
  if (forTarget && target) target->SetOpt(kLeftoverNotesOption, targetNotes.ToString().c_str());
  if (forSource && source) source->SetOpt(kLeftoverNotesOption, sourceSideNotes.ToString().c_str());
}

void Sync::KeepLeftoverNotes(const std::string &path, const std::set<std::string> &notes) {
  {
    std::lock_guard<std::mutex> lock(leftoverMutex);
    const auto kept = leftoverNotes.find(path);
    if (kept == leftoverNotes.end() ? notes.empty() : kept->second == notes) return;
    if (notes.empty())
      leftoverNotes.erase(path);
    else
      leftoverNotes[path] = notes;
  }
  fileDb->SetLeftoverNotes(path, notes);
}

bool Sync::HoldsLeftover(const File *targetFolder) const {
  return !leftoverFolders.empty() && leftoverFolders.count(targetFolder->AbsolutePath()) > 0;
}

void Sync::NoteTargetListed(const File *targetFolder, const std::set<std::string> &uploading) {
  const bool uploadsFollow = !uploading.empty();
  ShowLeftoverRefusals(targetFolder->record.id, targetFolder->AbsolutePath(), uploading);
  std::set<std::string> notes;
  if (TakeLeftoverReport(targetFolder->record.id, &notes)) {
    const std::string path = targetFolder->AbsolutePath();
    reportedLeftovers.insert(path);
    MarkLeftover(path, true);
    // The notes the listing gave are all that stays to look for there.
    if (leftoverFolders.count(path)) KeepLeftoverNotes(path, notes);
    return;
  }
  if (leftoverFolders.empty()) return;  // nothing remembered, nothing to forget
  const std::string path = targetFolder->AbsolutePath();
  reportedLeftovers.erase(path);
  KeepLeftoverNotes(path, {});  // nothing of them is left there
  // Copies into it follow: their end decides (ReleaseUploadMarks).
  if (!uploadsFollow) MarkLeftover(path, false);
}

void Sync::NoteUntakenRootListing() {
  // The listing was dropped: only a report it made says anything.
  std::set<std::string> notes;
  if (targetRoot) ShowLeftoverRefusals(targetRoot->record.id, targetRoot->AbsolutePath());
  if (targetRoot && TakeLeftoverReport(targetRoot->record.id, &notes)) {
    const std::string path = targetRoot->AbsolutePath();
    reportedLeftovers.insert(path);
    MarkLeftover(path, true);
    if (leftoverFolders.count(path)) KeepLeftoverNotes(path, notes);
  }
  std::lock_guard<std::mutex> lock(leftoverMutex);
  leftoverReports.clear();
  listingNotes.clear();
  listingRefusals.clear();
}

void Sync::MarkLeftover(const std::string &path, bool reported) {
  if (reported == (leftoverFolders.count(path) > 0)) return;
  // Written at once: a run that ends early (killed, stopped) keeps what it saw.
  if (reported) {
    WriteLog(services.log, LOG_WARNING,
             "[QUILLFERN ] %s keeps a leftover of an upload: listed again by later runs",
             path.c_str());
    if (fileDb->AddLeftoverFolder(path)) leftoverFolders.insert(path);
  } else {
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] %s keeps no leftover of an upload any more",
             path.c_str());
    if (!fileDb->RemoveLeftoverFolder(path)) return;
    leftoverFolders.erase(path);
    std::lock_guard<std::mutex> lock(leftoverMutex);
    leftoverNotes.erase(path);
  }
}

void Sync::MarkForUpload(const File *targetFolder) {
  // The files of a folder are queued one after the other: one look-up each
  // time the folder changes, one write for a folder not remembered yet.
  if (targetFolder == lastUploadFolder) return;
  lastUploadFolder = targetFolder;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (uploadFolders[targetFolder].marked) return;
  }
  const std::string path = targetFolder->AbsolutePath();
  bool marked = leftoverFolders.count(path) > 0;
  if (!marked && fileDb->AddLeftoverFolder(path)) {
    leftoverFolders.insert(path);
    marked = true;
  }
  // A mark that could not be written leaves the folder as before: a run
  // killed in its uploads then leaves a temporary that only a later upload
  // into the folder brings to light.
  if (!marked) {
    WriteLog(services.log, LOG_WARNING, "[QUILLFERN ] %s could not be remembered for its uploads",
             path.c_str());
    return;
  }
  std::lock_guard<std::mutex> lock(queueMutex);
  UploadFolder &folder = uploadFolders[targetFolder];
  folder.marked = true;
  folder.path = path;
}

void Sync::ReleaseUploadMarks() {
  lastUploadFolder = nullptr;  // a later queueing looks again
  std::vector<std::pair<const File *, std::string>> stored;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (auto &entry : uploadFolders) {
      UploadFolder &folder = entry.second;
      // A copy that failed or never ran may have left its temporary behind.
      if (!folder.marked || folder.copied != folder.queued) continue;
      folder.marked = false;
      if (!reportedLeftovers.count(folder.path)) stored.emplace_back(entry.first, folder.path);
    }
  }
  for (const auto &[targetFolder, path] : stored) {
    // Every copy ended stored, but an earlier attempt of one may have left a
    // temporary its plug-in could not remove (reported during the upload):
    // the next run lists the folder and removes it once it can.
    bool left = false;
    {
      std::lock_guard<std::mutex> lock(leftoverMutex);
      left = unlistedReports.erase(targetFolder->record.id) > 0;
    }
    if (!left) {
      MarkLeftover(path, false);
      continue;
    }
    reportedLeftovers.insert(path);
    WriteLog(services.log, LOG_WARNING,
             "[QUILLFERN ] %s keeps a leftover of a failed upload attempt: listed again by later "
             "runs",
             path.c_str());
  }
}

bool Sync::ListForLeftover(File *targetFolder) {
  auto listed = listedTargets.find(targetFolder);
  if (listed != listedTargets.end()) return listed->second;
  FolderListing listing;
  const int result = ListWalkFolder(targetFolder, target, &listing);
  listedTargets[targetFolder] = result == SUCCESS;
  if (lister) lister->Recycle(&listing);  // its records serve a later listing
  if (result != SUCCESS) {
    WarnLeftoverUnlisted(targetFolder, listing, result);
    return false;
  }
  FileTree::ForgetFiles(targetFolder);
  NoteTargetListed(targetFolder);
  return true;
}

void Sync::WarnLeftoverUnlisted(const File *targetFolder, const FolderListing &listing, int result) {
  const QString reason = StorageReason(listing.error, result);
  WriteLog(services.log, LOG_WARNING, "[QUILLFERN ] %s cannot be listed for its leftover : %s",
           targetFolder->AbsolutePath().c_str(), reason.toUtf8().constData());
  // What an earlier run left there may stay unseen: said in a row of the run.
  NoteProblem(targetFolder->AbsolutePath(),
              tr("Could not be checked for files of ours an earlier run left : %1").arg(reason));
}

void Sync::VisitUnreachedLeftovers() {
  if (leftoverFolders.empty() || !targetRoot) return;
  // Parents before their sub-folders: a listing on the way serves both.
  std::vector<std::string> paths(leftoverFolders.begin(), leftoverFolders.end());
  std::sort(paths.begin(), paths.end());
  for (const std::string &path : paths) {
    if (stopped.load()) return;
    if (!leftoverFolders.count(path)) continue;  // forgotten on the way
    // Down from the root by name; a folder the walk did not list (nothing
    // to copy there) is listed for its sub-folders on the way.
    File *folder = targetRoot;
    bool gone = false, unread = false;
    for (const std::string &name : PathNames(path)) {
      if (!ListForLeftover(folder)) {
        unread = true;  // the mark stays for a later run
        break;
      }
      File *child = FileTree::FindChild(folder, name);
      if (!child || !child->IsFolder()) {
        gone = true;
        break;
      }
      folder = child;
    }
    if (gone)
      MarkLeftover(path, false);  // gone from the target with all it held
    else if (!unread)
      ListForLeftover(folder);
  }
}
