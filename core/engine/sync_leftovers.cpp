// Sync: the target folders where uploads cut short left something of ours
// (a temporary, an old file kept aside) that a listing could not remove yet.
// A run lists a target folder only when something there is to be copied, so
// without them such a leftover would stay until the folder changes; the
// history remembers each one until a listing of the folder reports nothing.
#include "common/write_log.h"
#include "core/engine/sync.h"
#include "core/history/file_db.h"

void Sync::NoteLeftoverReport(const char *pid, const char *folderId) {
  if (!pid || !folderId) return;
  std::lock_guard<std::mutex> lock(leftoverMutex);
  // A source's listing may report its own folders, whose ids can equal the
  // target's (two servers laid out alike).
  if (targetPids.count(pid)) leftoverReports.insert(folderId);
}

bool Sync::TakeLeftoverReport(const std::string &folderId) {
  std::lock_guard<std::mutex> lock(leftoverMutex);
  return leftoverReports.erase(folderId) > 0;
}

bool Sync::HoldsLeftover(const File *targetFolder) const {
  return !leftoverFolders.empty() && leftoverFolders.count(targetFolder->AbsolutePath()) > 0;
}

void Sync::NoteTargetListed(const File *targetFolder) {
  MarkLeftover(targetFolder, TakeLeftoverReport(targetFolder->record.id));
}

void Sync::NoteUntakenRootListing() {
  // The listing was dropped: only a report it made says anything.
  if (targetRoot && TakeLeftoverReport(targetRoot->record.id)) MarkLeftover(targetRoot, true);
  std::lock_guard<std::mutex> lock(leftoverMutex);
  leftoverReports.clear();
}

void Sync::MarkLeftover(const File *targetFolder, bool reported) {
  if (!reported && leftoverFolders.empty()) return;
  const std::string path = targetFolder->AbsolutePath();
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
    if (fileDb->RemoveLeftoverFolder(path)) leftoverFolders.erase(path);
  }
}
