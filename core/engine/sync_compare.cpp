// Sync: walking the source tree, comparing each folder with the target and
// the history, creating missing folders and queueing files to copy.
#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/aerror.h"
#include "common/utf8_text.h"
#include "common/write_log.h"
#include "core/engine/folder_reached_again.h"
#include "core/engine/history_key.h"
#include "core/engine/item_ids.h"
#include "core/engine/source_notes_key.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/plugins/protocol.h"
#include "core/sync/protocol_item.h"

namespace {

constexpr size_t kQueueLimit = 10000;
constexpr int kFolderTries = 3;
// Listings of one folder, made to judge another one, before a failure that
// is not the storage's word stands: as many as a file's attempts.
constexpr int kJudgeListingTries = 4;
// Folders listed at the same time ahead of the walk, and how far ahead of
// the compare their listings go (each one held until its compare).
constexpr int kListingThreads = 4;
constexpr size_t kListingsAheadPerThread = 2;

int ListingThreads(int workers) { return std::max(1, std::min(workers, kListingThreads)); }

// A size below 0 is a plug-in fault: the copy refuses the file; the counters
// take it as 0.
uint64_t CountedSize(const _FS_FILE_V2 &file) { return static_cast<uint64_t>(file.size < 0 ? 0 : file.size); }

// Done with, a listing's records go back to the lister for later listings.
struct RecycleListing {
  FolderLister *lister;
  FolderListing &listing;
  ~RecycleListing() {
    if (lister) lister->Recycle(&listing);
  }
};

std::vector<File *> ChildrenOf(const File *folder) {
  std::vector<File *> children;
  children.reserve(folder->children.size());
  for (const auto &entry : folder->children) children.push_back(entry.second.get());
  return children;
}

}  // namespace

void Sync::AddReportRow(const QString &path, const QString &reason) {
  if (!report) return;
  QMetaObject::invokeMethod(report.data(), "AddRow", Qt::QueuedConnection, Q_ARG(QString, path),
                            Q_ARG(QString, reason));
}

void Sync::SetReportedOutcome(const QString &path, const QString &reason) {
  if (!report) return;
  QMetaObject::invokeMethod(report.data(), "SetFileOutcome", Qt::QueuedConnection,
                            Q_ARG(QString, path), Q_ARG(QString, reason));
}

void Sync::NoteProblem(const std::string &path, const QString &reason) {
  problems.fetch_add(1);
  WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] %s : %s", path.c_str(),
           reason.toUtf8().constData());
  AddReportRow(QString::fromStdString(path), reason);
}

void Sync::NoteUnreadFolder(_UNREAD_FOLDER folder) {
  problems.fetch_add(1);
  WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] %s : %s", folder.path.c_str(),
           folder.reason.toUtf8().constData());
  // The report's row follows the folder: Retry reads it again.
  SetReportedOutcome(QString::fromStdString(folder.path), folder.reason);
  std::lock_guard<std::mutex> lock(queueMutex);
  unreadFolders.push_back(std::move(folder));
}

void Sync::NoteFailedFile(const std::string &path, const QString &reason) {
  CountUntriedFailure(path, reason);
  WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] %s : %s", path.c_str(),
           reason.toUtf8().constData());
  AddReportRow(QString::fromStdString(path), reason);
}

void Sync::CountUntriedFailure(const std::string &path, const QString &reason) {
  failed.fetch_add(1);
  untriedFailed.fetch_add(1);
  std::lock_guard<std::mutex> lock(queueMutex);
  if (untriedNamed.size() < kUntriedNamed)
    untriedNamed.push_back({QString::fromStdString(path), reason});
}

void Sync::NoteUnnamable(const std::string &folderPath, const std::vector<_FS_FILE_V2> &entries) {
  // Such an entry cannot be written on most storages, kept in the history or
  // shown as it is: one failed row per entry (a folder: one row for all below
  // it), its bytes escaped so the user can find it.
  for (const _FS_FILE_V2 &entry : entries) {
    const char *why = UnusableEntryReason(entry);
    const QString reason = tr("Not copied : %1").arg(tr(why ? why : "the name is not valid UTF-8"));
    std::string shown = EscapeInvalidUtf8(entry.filename);
    for (size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at))
      shown.replace(at, 1, "\\x00");
    const std::string path = folderPath + shown + (entry.IsFolder() ? "/" : "");
    if (entry.IsFolder()) {
      NoteProblem(path, reason);
      continue;
    }
    to_upload.fetch_add(1);
    to_upload_length.fetch_add(static_cast<uint64_t>(entry.size < 0 ? 0 : entry.size));
    NoteFailedFile(path, reason);
  }
}

void Sync::DropSharedNames(File *sourceFolder, std::vector<_FS_FILE_V2 *> *files) {
  // A storage that tells items by id may list two of one name in a folder.
  // Copied, both would go to one target name (the last one winning, the
  // history holding two rows for one path): neither is copied. Items that
  // share a name are rare; a folder without any costs one set of names.
  std::unordered_set<std::string_view> seen, shared;
  seen.reserve(files->size() + sourceFolder->children.size());
  for (const _FS_FILE_V2 *file : *files)
    if (!seen.insert(file->filename).second) shared.insert(file->filename);
  std::vector<File *> folders = ChildrenOf(sourceFolder);
  std::unordered_set<std::string_view> folderNames, sharedFolders;
  for (const File *folder : folders)
    if (!folderNames.insert(folder->record.filename).second) sharedFolders.insert(folder->record.filename);
  if (shared.empty() && sharedFolders.empty()) return;
  const QString reason = tr("Not copied : %1").arg(tr("two items of this name"));
  const std::string folderPath = sourceFolder->RelativePath() + "/";
  std::unordered_set<std::string_view> reported;
  size_t kept = 0;
  for (size_t i = 0; i < files->size(); ++i) {
    _FS_FILE_V2 *file = (*files)[i];
    if (!shared.count(file->filename)) {
      (*files)[kept++] = file;
      continue;
    }
    if (!reported.insert(file->filename).second || IsEntryFiltered(*file, folderPath + file->filename))
      continue;
    // One target file: one failed file, whatever the number of items.
    to_upload.fetch_add(1);
    to_upload_length.fetch_add(static_cast<uint64_t>(file->size < 0 ? 0 : file->size));
    NoteFailedFile(folderPath + file->filename, reason);
  }
  files->resize(kept);
  std::vector<std::string> names(sharedFolders.begin(), sharedFolders.end());
  for (const std::string &name : names) {
    const std::string path = folderPath + name + "/";
    int found = 0;
    bool filtered = false;
    for (File *folder : folders) {
      if (folder->record.filename != name) continue;
      if (found++ == 0) filtered = IsEntryFiltered(folder->record, path);
      FileTree::Detach(sourceFolder, folder);  // the tree keeps the node alive
    }
    if (!filtered) NoteProblem(path, reason);
  }
}

bool Sync::IsEntryFiltered(const _FS_FILE_V2 &entry, const std::string &path) {
  const std::string name = entry.filename + (entry.IsFolder() ? "/" : "");
  std::string pattern;
  if (!filters.Match(name, &pattern) && !filters.Match(path, &pattern)) return false;
  filteredEntries.fetch_add(1);
  WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] %s has filtered by %s", path.c_str(),
           pattern.c_str());
  AddReportRow(QString::fromStdString(path),
               tr("Filtered by %1").arg(QString::fromStdString(pattern)));
  return true;
}

void Sync::ReadHistory() {
  if (historyReader.joinable()) return;
  // One query for the whole table instead of one per file, read while the
  // sides are prepared and the root is listed; the first decision waits for
  // it (WaitForHistory).
  historyReader = std::thread([this] {
    try {
      historyRowsRead = fileDb->GetFileStates(historyRows);
    } catch (...) {
      historyRows.clear();
      historyRowsRead = false;
    }
    try {
      std::vector<std::string> folders;
      fileDb->GetLeftoverFolders(folders);
      // A source folder's notes are handed back with the others; only target
      // folders are listed again for their leftovers.
      for (std::string &folder : folders)
        if (!IsSourceNotesKey(folder)) leftoverFolders.insert(std::move(folder));
    } catch (...) {
      leftoverFolders.clear();
    }
  });
}

void Sync::WaitForHistory() {
  if (historyReader.joinable()) historyReader.join();
}

bool Sync::DecideCopy(const _FS_FILE_V2 &file, const std::string &path, bool *hasRow) {
  const uint64_t size = static_cast<uint64_t>(file.size);
  const std::string key = HistoryKey(file, path);
  FileStates::Row row;
  std::string storedTime;  // the row's time when it was looked up alone
  // A file without a row is copied; its row is written once a copy succeeds
  // (a row without a copy would only say "never copied", as no row does).
  if (historyRowsRead) {
    *hasRow = historyRows.Take(key, &row);
  } else {
    _SYNCED_FILE stored;
    stored.id = QString::fromStdString(key);
    *hasRow = fileDb->GetFile(stored);
    storedTime = stored.moddate.toStdString();
    row.length = stored.length;
    row.moddate = storedTime;
    row.copied = !stored.lastsync.isEmpty();
  }
  if (!*hasRow) return true;
  // A row whose first copy never succeeded has no "lastsync": copy again.
  if (!row.copied) return true;
  if (row.moddate != file.modtime) return true;
  if (row.length == size) return false;
  if (row.length == 0) {
    // A row of an older history without lengths: it learns the size.
    _SYNCED_FILE stored;
    stored.id = QString::fromStdString(key);
    if (fileDb->GetFile(stored)) {
      stored.length = size;
      fileDb->UpdateFile(stored);
    }
    return false;
  }
  return true;
}

bool Sync::SameStorage() const {
  ProtocolItem *from = Side(true);
  ProtocolItem *to = Side(false);
  if (!from || !to || !from->GetProtocol() || from->GetProtocol() != to->GetProtocol()) return false;
  if (!source || !target) return false;
  // One plug-in may serve several accounts or servers; the display name tells
  // which one a side is signed in to.
  auto displayName = [](IProtocol_V2 &object) {
    char buffer[512] = {};
    int length = sizeof buffer;
    try {
      if (object.GetDisplayName(buffer, &length) != SUCCESS) return std::string();
    } catch (...) {
      return std::string();
    }
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
  };
  return displayName(*source) == displayName(*target);
}

bool Sync::IsTargetRoot(const File *entry) {
  if (targetRootKey.empty() || !entry->IsFolder()) return false;
  return NormalizedItemId(entry->record.id) == targetRootKey;
}

void Sync::FailSubtree(File *folder, const std::string &path, const QString &reason) {
  // The folder itself is a problem of the run with its own row (an empty
  // folder has no file to carry the reason), and every file below it one
  // failed file with the folder's reason.
  NoteProblem(path, reason);
  std::vector<std::pair<File *, std::string>> pending{{folder, path}};
  while (!pending.empty() && !stopped.load()) {
    auto current = pending.back();
    pending.pop_back();
    std::vector<_FS_FILE_V2> unnamable;
    FolderListing listing;
    ReadFolder(*source, current.first->record.id, &listing);
    if (listing.result == SUCCESS) {
      // Not walked again (the folder itself has its row already), nor
      // where that cannot be told.
      const Reached again = ReachedAgain(current.first, listing);
      if (again.kind != Reached::kNo) {
        if (current.first == folder) continue;
        if (again.kind == Reached::kAgain)
          NoteReachedAgain(current.first, again);
        else
          NoteProblem(current.second, UntoldReason(again));
        continue;
      }
    }
    const int listed = MergeListing(tree, current.first, listing, &unnamable);
    if (listed != SUCCESS) {
      const QString why = tr("Folder cannot be listed : %1").arg(StorageReason(listing.error, listed));
      // The folder itself has its row already, with the first reason: one
      // folder is one problem.
      if (current.first == folder)
        WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] %s : %s", path.c_str(),
                 why.toUtf8().constData());
      else
        NoteProblem(current.second, why);
      continue;
    }
    NoteUnnamable(current.second, unnamable);
    for (File *entry : ChildrenOf(current.first)) {
      const std::string name = entry->record.filename + (entry->IsFolder() ? "/" : "");
      const std::string childPath = current.second + entry->record.filename + (entry->IsFolder() ? "/" : "");
      if (filters.Match(name, nullptr) || filters.Match(childPath, nullptr)) continue;
      if (entry->IsFolder()) {
        pending.emplace_back(entry, childPath);
        continue;
      }
      const uint64_t size = static_cast<uint64_t>(entry->record.size < 0 ? 0 : entry->record.size);
      to_upload.fetch_add(1);
      to_upload_length.fetch_add(size);
      CountUntriedFailure(childPath, reason);
      AddReportRow(QString::fromStdString(childPath), reason);
    }
    FileTree::ForgetFiles(current.first);
  }
}

void Sync::Enqueue(_SYNC_TARGET item) {
  std::unique_lock<std::mutex> lock(queueMutex);
  // Woken as soon as a worker takes an item; the timeout sees a stop.
  while (queue.size() >= kQueueLimit && !stopped.load())
    queueRoom.wait_for(lock, std::chrono::milliseconds(100));
  if (stopped.load()) return;
  if (item.kind == 1 && item.folder) ++uploadFolders[item.folder].queued;
  queue.push_back(std::move(item));
  workSemaphore.Post();
}

bool Sync::QueueCopy(File *sourceFolder, File *targetFolder, _FS_FILE_V2 *entry,
                     const std::string &path, bool hasRow) {
  File *existing = FileTree::FindChild(targetFolder, entry->filename);
  if (existing && existing->IsFolder()) {
    // Never replace a folder with a file.
    NoteFailedFile(path, tr("Upload failed : %1").arg(tr("a folder of that name exists")));
    return false;
  }
  _SYNC_TARGET item;
  item.kind = 1;
  item.source = sourceFolder->record.id;
  item.path = path;
  item.folder = targetFolder;
  // The item keeps its two records: the folders forget their files once
  // compared, and the source's listing is dropped after its compare.
  item.file = std::make_shared<File>();
  item.file->parent = sourceFolder;
  item.file->record = std::move(*entry);
  if (existing) {
    item.existing = FileTree::SharedChild(targetFolder, existing);
    if (!item.existing) item.existing = std::make_shared<File>(*existing);
  }
  item.hasRow = hasRow;
  // Remembered before any upload into it can start.
  MarkForUpload(targetFolder);
  Enqueue(std::move(item));
  return true;
}

File *Sync::CreateTargetFolder(File *targetFolder, File *entry, const std::string &path) {
  const std::string targetText = targetFolder->RelativePath() + "/" + entry->record.filename;
  PostText(tr("Create folder : %1").arg(QString::fromStdString(targetText)));
  // A later try may say less than an earlier one (a folder that was made but
  // not found again is "refused" the second time): the last reason given stays.
  std::string reasonText;
  for (int tries = kFolderTries;; --tries) {
    _FS_FILE_V2 created;
    created.filename = entry->record.filename;
    char *extra = nullptr;
    int result = FAILED;
    try {
      // A check of ours the storage makes there and cannot remove is a row
      // of this folder now: no listing of it follows in this run.
      const TransferThreadMark making(*this, targetFolder);
      result = target->CreateDirectoryW(targetFolder->record.id.c_str(), &created, &extra);
    } catch (...) {
      result = FAILED;
    }
    const std::string extraText = extra ? extra : "";
    if (extra) target->FreeMem(extra);
    if (!extraText.empty()) reasonText = extraText;
    if (result == SUCCESS) {
      WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Folder %s created", targetText.c_str());
      // The record the storage filled in is the new folder: listing the whole
      // folder again for it would make a folder of n new sub-folders cost n
      // listings. A storage that lists it under another name (or not as a
      // folder) gives it no counterpart: its subtree fails here with the
      // reason instead of being left out without a word.
      if (!created.IsFolder() || created.filename != entry->record.filename) {
        const QString reason =
            created.IsFolder() && !created.filename.empty()
                ? tr("created, but the storage lists it as \"%1\"")
                      .arg(QString::fromStdString(created.filename))
                : tr("created, but the storage cannot find it again");
        FailSubtree(entry, path, tr("Folder cannot be created : %1").arg(reason));
        return nullptr;
      }
      auto node = tree.NewDetached(targetFolder, created);
      File *made = node.get();
      FileTree::Attach(targetFolder, std::move(node));
      return made;
    }
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Folder %s create failed : %s(retry left : %d)",
             targetText.c_str(), extraText.c_str(), tries);
    if (tries <= 1) {
      // Only this folder's subtree is lost; the other folders go on.
      FailSubtree(entry, path, tr("Folder cannot be created : %1").arg(StorageReason(reasonText, result)));
      return nullptr;
    }
    Pause();
  }
}

void Sync::TakeListing(File *folder, const std::shared_ptr<IProtocol_V2> &protocol,
                       FolderListing *listing) {
  if (lister) {
    *listing = lister->Take(folder, protocol);
  } else if (folder && protocol) {
    ReadFolder(*protocol, folder->record.id, listing);
  }
}

int Sync::ListWalkFolder(File *folder, const std::shared_ptr<IProtocol_V2> &protocol,
                         FolderListing *listing, std::vector<_FS_FILE_V2> *unnamable,
                         std::vector<_FS_FILE_V2 *> *files) {
  TakeListing(folder, protocol, listing);
  return MergeListing(tree, folder, *listing, unnamable, files);
}

Reached Sync::ReachedAgain(File *folder, const FolderListing &listing) {
  // Where the storage tells such a folder itself, its word decides.
  if (!source || sourceTellsLoops) return Reached();
  JudgeRun run;
  run.stopped = &stopped;
  run.pause = [this] { Pause(); };
  run.tries = kJudgeListingTries;
  return FolderReachedAgain(folder, listing, *source, &followedListings, run);
}

void Sync::NoteReachedAgain(const File *folder, const Reached &again) {
  // Counted and told as a link the storage shows as such: one failed file.
  to_upload.fetch_add(1);
  const QString above = QString::fromStdString(again.above->AbsolutePath());
  QString told;
  if (again.atLinkLimit) {
    const QString stop = again.nextLeftOut
                             ? tr("it lists it but leaves out the way's next folder")
                             : tr("it cannot list it : %1").arg(StorageReason(again.error, again.result));
    told = tr("this folder lists, entry for entry, what %1 lists, a folder this walk came through to "
              "reach it, and so does every folder down the way between them, %2 folders further, as far "
              "as the storage serves it: at %3, a path of %4 names, it stops as a storage stops at a path "
              "through too many links (%5), so it is taken for a link that leads back there and not "
              "followed, and the tree is not copied into itself")
               .arg(above, QString::number(again.folders), QString::fromStdString(again.limitPath),
                    QString::number(again.limitNames), stop);
  } else {
    told = (again.nextLeftOut
                ? tr("this folder lists, entry for entry, what %1 lists, a folder this walk came through to "
                     "reach it, and so does the folder at the end of the way between them gone %2 times from "
                     "there, but for the way's next folder, which the storage leaves out there as it leaves out "
                     "a link it will not follow: no plain tree repeats so far, so it is taken for a link that "
                     "leads back there and not followed, and the tree is not copied into itself")
                : tr("this folder lists, entry for entry, what %1 lists, a folder this walk came through to "
                     "reach it, and so does the folder at the end of the way between them gone %2 times from "
                     "there: no plain tree repeats so far, so it is taken for a link that leads back there and "
                     "not followed, and the tree is not copied into itself"))
               .arg(above, QString::number(again.repeats));
  }
  NoteFailedFile(folder->RelativePath() + "/", tr("Not copied : %1").arg(told));
}

QString Sync::UntoldReason(const Reached &untold) {
  return tr("Not copied in this run : this folder lists, entry for entry, what %1 lists, a folder this "
            "walk came through to reach it, and whether it is a link that leads back there cannot be "
            "told, as %2 further down the way between them cannot be listed : %3")
      .arg(QString::fromStdString(untold.above->AbsolutePath()),
           QString::fromStdString(untold.untoldPath), StorageReason(untold.error, untold.result));
}

void Sync::NoteUntoldFolder(File *folder, File *target, File *targetParent, const Reached &untold) {
  // Neither walked (it may lead back) nor left out for good: Retry, or the
  // next run, judges it again.
  _UNREAD_FOLDER unread;
  unread.path = folder->AbsolutePath();
  unread.reason = UntoldReason(untold);
  unread.source = folder;
  unread.target = target;
  unread.targetParent = targetParent;
  NoteUnreadFolder(std::move(unread));
}

int Sync::CompareFolder(WalkStep &step) {
  File *sourceFolder = step.source;
  const std::string sourcePath = sourceFolder->AbsolutePath();
  WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Compare folder %s", sourcePath.c_str());
  std::vector<_FS_FILE_V2> unnamable;
  // The folder's files are compared straight from its listing: only the ones
  // queued for a copy become nodes of their own.
  FolderListing listing;
  RecycleListing recycle{lister.get(), listing};
  std::vector<_FS_FILE_V2 *> files;
  TakeListing(sourceFolder, source, &listing);
  // A folder the walk reaches again (a link the storage shows as the folder
  // it leads to) is one row: nothing below it is walked, nothing is made for it.
  if (listing.result == SUCCESS) {
    const Reached again = ReachedAgain(sourceFolder, listing);
    if (again.kind == Reached::kAgain) {
      NoteReachedAgain(sourceFolder, again);
      return 0;
    }
    if (again.kind == Reached::kUntold) {
      NoteUntoldFolder(sourceFolder, step.target, step.targetParent, again);
      return 0;
    }
    // Stopped while it was judged: nothing is made for it.
    if (stopped.load()) return 0;
  }
  if (!step.target) {
    if (!step.targetParent) return 0;
    // Made also when the listing failed: Retry compares the pair again.
    step.target = CreateTargetFolder(step.targetParent, sourceFolder, sourceFolder->RelativePath() + "/");
    if (!step.target) return 0;
  }
  File *targetFolder = step.target;
  const int listed = MergeListing(tree, sourceFolder, listing, &unnamable, &files);
  if (listed != SUCCESS) {
    NoteUnreadFolder({sourcePath, tr("Folder cannot be listed : %1").arg(StorageReason(listing.error, listed)),
                      sourceFolder, targetFolder, false, {}});
    return 0;
  }
  ShowSourceRefusals(sourceFolder);
  KeepSourceNotes(sourceFolder);
  NoteUnnamable(sourceFolder->RelativePath() + "/", unnamable);
  DropSharedNames(sourceFolder, &files);
  // However the compare ends, the folders' files are no longer needed: a
  // queued item holds its own.
  struct Forget {
    File *a, *b;
    ~Forget() {
      FileTree::ForgetFiles(a);
      FileTree::ForgetFiles(b);
    }
  } forget{sourceFolder, targetFolder};
  const QString scanText = tr("Scan %1").arg(QString::fromStdString(sourcePath));
  const std::string folderPath = sourceFolder->RelativePath();
  // The text is the same for every entry of the folder: posted once.
  PostText(scanText);
  // First the history decides on the files; the target is listed only when a
  // file is to be copied or a sub-folder needs its counterpart, so a folder
  // whose files are all copied and unchanged costs no target listing.
  // A sub-folder is a node of the tree (folder), a file a record of the
  // listing (file).
  std::vector<Pending> pending;  // folders first, then files in the listing's order
  WaitForHistory();
  for (File *folder : ChildrenOf(sourceFolder)) {
    if (stopped.load()) return 0;
    std::string path = folderPath + "/" + folder->record.filename + "/";
    if (IsEntryFiltered(folder->record, path)) continue;
    if (IsTargetRoot(folder)) {
      // The target lies inside the source: copying it would nest the target
      // in itself run after run.
      WriteLog(services.log, LOG_WARNING, "[QUILLFERN ] %s is the target folder: left out",
               path.c_str());
      AddReportRow(QString::fromStdString(path), tr("Left out : it is the target folder"));
      continue;
    }
    pending.push_back({folder, nullptr, std::move(path), false});
  }
  for (_FS_FILE_V2 *file : files) {
    if (stopped.load()) return 0;
    std::string path = folderPath + "/" + file->filename;
    if (IsEntryFiltered(*file, path)) continue;
    const uint64_t size = CountedSize(*file);
    to_upload.fetch_add(1);
    to_upload_length.fetch_add(size);
    bool hasRow = false;
    if (DecideCopy(*file, path, &hasRow)) {
      pending.push_back({nullptr, file, std::move(path), hasRow});
    } else {
      uploaded.fetch_add(1);
      uploaded_length.fetch_add(size);
    }
  }
  // A folder where an earlier upload left something of ours is listed all
  // the same: the listing removes what it can, and tells what stays.
  if (pending.empty() && !HoldsLeftover(targetFolder)) return 0;
  return CompareWithTarget(sourceFolder, targetFolder, pending);
}

int Sync::CompareWithTarget(File *sourceFolder, File *targetFolder, std::vector<Pending> &pending) {
  FolderListing targetListing;
  RecycleListing recycleTarget{lister.get(), targetListing};
  const int listed = ListWalkFolder(targetFolder, target, &targetListing);
  listedTargets[targetFolder] = listed == SUCCESS;
  if (listed != SUCCESS) {
    if (pending.empty()) {
      // Listed only for a leftover: nothing of this run waits for it, and
      // the folder stays remembered for the next run.
      WarnLeftoverUnlisted(targetFolder, targetListing, listed);
      return 0;
    }
    // Creating its folders again could make duplicates on storages that allow
    // equal names: this folder's copies and sub-folders wait for Retry (or a
    // later run). The source's entries were judged and reported already:
    // Retry lists only the target again.
    _UNREAD_FOLDER unread{targetFolder->AbsolutePath(),
                          tr("Target folder cannot be listed : %1").arg(StorageReason(targetListing.error, listed)),
                          sourceFolder, targetFolder, true, {}};
    unread.waiting.reserve(pending.size());
    for (Pending &p : pending) {
      _WAITING_ENTRY entry;
      entry.folder = p.folder;
      if (p.file) {
        to_upload.fetch_sub(1);
        to_upload_length.fetch_sub(CountedSize(*p.file));
        entry.file = std::move(*p.file);
      }
      entry.path = std::move(p.path);
      entry.hasRow = p.hasRow;
      unread.waiting.push_back(std::move(entry));
    }
    NoteUnreadFolder(std::move(unread));
    return 0;
  }
  std::set<std::string> uploading;  // the names of the files to copy there
  for (const Pending &p : pending)
    if (p.file) uploading.insert(p.file->filename);
  NoteTargetListed(targetFolder, uploading);
  for (const Pending &p : pending) {
    if (stopped.load()) return 0;
    if (p.file) {
      QueueCopy(sourceFolder, targetFolder, p.file, p.path, p.hasRow);
      continue;
    }
    if (File *existing = FileTree::FindChild(targetFolder, p.folder->record.filename)) {
      if (!existing->IsFolder())
        FailSubtree(p.folder, p.path,
                    tr("Folder cannot be created : %1").arg(tr("a file of that name exists")));
      continue;
    }
    // Made when the walk reaches it: by then its listing tells whether it is
    // a folder the walk reaches again, for which nothing is made.
    foldersToMake.insert(p.folder);
  }
  return 0;
}

std::unique_ptr<FolderLister> Sync::MakeLister() const {
  return std::make_unique<FolderLister>(ListingThreads(workerCount));
}

void Sync::AddSubfolders(File *sourceFolder, File *targetFolder, std::vector<WalkStep> *next) {
  const std::string folderPath = sourceFolder->RelativePath();
  for (File *entry : ChildrenOf(sourceFolder)) {
    if (!entry->IsFolder()) continue;
    const bool toMake = foldersToMake.erase(entry) != 0;
    const std::string name = entry->record.filename + "/";
    const std::string path = folderPath + "/" + name;
    if (filters.Match(name, nullptr) || filters.Match(path, nullptr)) continue;
    if (IsTargetRoot(entry)) continue;
    File *counterpart = FileTree::FindChild(targetFolder, entry->record.filename);
    if (counterpart && counterpart->IsFolder())
      next->push_back({entry, counterpart, targetFolder});
    else if (toMake && !counterpart)
      next->push_back({entry, nullptr, targetFolder});
  }
}

int Sync::WalkBelow(File *sourceFolder, File *targetFolder) {
  // Each level pairs a source folder with its target counterpart. A filtered
  // folder and everything below it stay out at every level.
  std::vector<WalkStep> level;
  AddSubfolders(sourceFolder, targetFolder, &level);
  const size_t ahead = kListingsAheadPerThread * static_cast<size_t>(ListingThreads(workerCount));
  while (!level.empty()) {
    std::vector<WalkStep> next;
    // The source folders are listed a few ahead of their compare, in the
    // order they are compared.
    size_t asked = 0;
    for (size_t i = 0; i < level.size(); ++i) {
      for (; asked < level.size() && asked < i + ahead; ++asked) lister->Ask(level[asked].source, source);
      if (stopped.load()) return 0;
      if (CompareFolder(level[i]) != 0) return 1;
      // No counterpart: a folder reached again, or one that could not be made.
      if (level[i].target) AddSubfolders(level[i].source, level[i].target, &next);
    }
    level.swap(next);
  }
  return 0;
}

void Sync::ReadFoldersAgain(std::deque<_UNREAD_FOLDER> folders) {
  // The first walk took the history's rows it compared: each file's row is
  // looked up on its own from here on.
  historyRows.clear();
  historyRowsRead = false;
  lister = MakeLister();
  // Judged afresh: what failed to list may list now.
  followedListings.Clear();
  struct EndLister {
    Sync &sync;
    ~EndLister() { sync.lister.reset(); }
  } endLister{*this};
  for (_UNREAD_FOLDER &folder : folders) {
    if (stopped.load()) return;
    // Its problem and report row go (they come back if it fails again).
    problems.fetch_sub(1);
    SetReportedOutcome(QString::fromStdString(folder.path), QString());
    int compared = 0;
    File *target = folder.target;
    if (folder.sourceRead) {
      // Only the target is read again: the source's entries keep the
      // judgement (and the counts and rows) of the first compare.
      std::vector<Pending> pending;
      pending.reserve(folder.waiting.size());
      for (_WAITING_ENTRY &entry : folder.waiting) {
        if (!entry.folder) {
          to_upload.fetch_add(1);
          to_upload_length.fetch_add(CountedSize(entry.file));
        }
        pending.push_back({entry.folder, entry.folder ? nullptr : &entry.file, entry.path, entry.hasRow});
      }
      compared = CompareWithTarget(folder.source, folder.target, pending);
      FileTree::ForgetFiles(folder.target);
    } else {
      WalkStep step{folder.source, folder.target, folder.targetParent};
      compared = CompareFolder(step);
      target = step.target;
    }
    if (compared != 0) return;
    // No counterpart: reached again, untold again, or not made.
    if (target && WalkBelow(folder.source, target) != 0) return;
  }
}

int Sync::Walk() {
  targetRootKey.clear();
  if (SameStorage()) {
    const std::string sourceKey = NormalizedItemId(sourceRootId);
    const std::string targetKey = NormalizedItemId(targetRootId);
    if (sourceKey == targetKey) {
      WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Source and target are the same folder: %s",
               sourceRootId.c_str());
      NoteProblem("/", tr("Nothing copied : the source and the target are the same folder"));
      PostText(tr("Nothing copied : the source and the target are the same folder"));
      return 0;
    }
    targetRootKey = targetKey;
  }
  ReadHistory();  // started by Run already
  followedListings.Clear();
  struct JoinReader {
    Sync &sync;
    ~JoinReader() {
      sync.lister.reset();  // joins the listings under way
      sync.WaitForHistory();
      sync.NoteUntakenRootListing();
    }
  } joinReader{*this};
  // Before the target lists anything: what lets it find leftovers again.
  HandBackLeftoverNotes();
  lister = MakeLister();
  // Both roots at once: the root's target listing is needed as soon as it
  // has a sub-folder or a file to copy.
  lister->Ask(sourceRoot, source);
  lister->Ask(targetRoot, target);
  WalkStep root{sourceRoot, targetRoot, nullptr};
  if (CompareFolder(root) != 0) return 1;
  if (WalkBelow(sourceRoot, targetRoot) != 0) return 1;
  historyRows.clear();
  VisitUnreachedLeftovers();
  return 0;
}
