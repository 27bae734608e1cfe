#pragma once
// Sync: one run of one profile. The runner makes it on its run thread and
// drives it: PrepareThreads, Run, then Wait and RetryFailed until RetryFailed
// answers false (or Abort after a failed Run). Run prepares both sides, walks
// the source tree breadth first and queues the files to copy; worker threads
// copy them through the copy pipe while the walk goes on. The GUI thread may
// Stop, Reauthorize and ReportStatus at any time.
//
// Threads: no parent (its shared pointer owns it); it posts events to
// `parent` and makes the blocking calls "MessageBox" and "ShowFailSelection"
// and the queued "OnStopSync" on it, so `parent` must live on a thread that
// runs an event loop (the GUI thread). Rows of the run's report are added
// through the report's own queued AddRow.
#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/json_object.h"
#include "common/semaphore.h"
#include "contract/auth.h"
#include "contract/protocol.h"
#include "core/engine/file_tree.h"
#include "core/engine/folder_reached_again.h"
#include "core/engine/file_filter.h"
#include "core/engine/rate_average.h"
#include "core/engine/sync_services.h"
#include "core/history/file_states.h"
#include "core/history/history_records.h"
#include "core/plugins/protocol_manager.h"
#include "core/sync/bind_handle_impl.h"

class DownloadThread;
class EventBatch;
class FileDB;
class HistoryBatch;
class FSFileFetch;
class Protocol;
class ProtocolItem;
struct _SYNCOBJ;

// One item of the work queue.
struct _SYNC_TARGET {
  int kind = 0;            // 0 end item, 1 copy, 2 removal (never produced; passed over)
  std::string source;      // id of the source folder that holds the file
  std::string path;        // "/a/b/file" below the root
  File *folder = nullptr;  // the target folder (lives as long as the run)
  std::shared_ptr<File> file;      // the source file, held by the item
  std::shared_ptr<File> existing;  // the target file of the same name, or none
  bool hasRow = false;       // the profile's history has a row for the file
  QString reason;            // why its last attempt failed (a failed item)
};

// A file that failed every attempt, with the reason of its last one.
struct _FAILED_FILE {
  QString path;
  QString reason;
};

// What a compare left waiting for a target folder's listing: a source
// sub-folder (folder) or a source file to copy (file, its listed record).
struct _WAITING_ENTRY {
  File *folder = nullptr;  // null: a file
  _FS_FILE_V2 file;
  std::string path;
  bool hasRow = false;
};

// A folder the walk could not read (its source or its target listing
// failed): counted as a problem, named in the "Sync error" question and
// read again, with everything below it, by Retry.
struct _UNREAD_FOLDER {
  std::string path;  // as the report names it
  QString reason;
  File *source = nullptr;  // the pair to compare (nodes live as long as the run)
  File *target = nullptr;
  // The target's listing failed after the source folder was read and its
  // entries judged (counted, filtered, reported): Retry lists only the
  // target again and goes on with what waited for it. False: the source
  // could not be read, and Retry compares the pair from the start.
  bool sourceRead = false;
  std::vector<_WAITING_ENTRY> waiting;  // sub-folders first, then files
  // No target yet (the source folder could not be judged before one was
  // made): made here once Retry finds the source folder plain.
  File *targetParent = nullptr;
};

// How a run ended, for the window's display and the scheduler.
struct SyncOutcome {
  bool stopped = false;
  bool prepared = false;     // both sides were prepared
  uint64_t files = 0;        // files the workers finished, copied or failed
  uint64_t failed = 0;       // files that failed every attempt (or could not be copied)
  uint64_t length = 0;       // bytes of the finished files
  uint64_t copied = 0;       // files this run stored on the target
  uint64_t copiedLength = 0; // their bytes
  uint64_t filtered = 0;     // entries the profile's filter lines left out
  uint64_t problems = 0;     // folders that could not be listed or created, ...
  bool Success() const { return prepared && !stopped && failed == 0 && problems == 0; }
};

class Sync final : public QObject,
                   public IFileChanges,
                   public ProtocolManager,
                   public BindHandleImpl,
                   public IProtocolAuth,
                   public IAuthCallback_V2 {
  Q_OBJECT
 public:
  // Run thread. Reads the filter lines and the worker count, opens the
  // history and begins the run's row. `report` (may be null) gets one row per
  // filtered or failed file; `parent` receives the events and the calls.
  Sync(std::shared_ptr<_SYNCOBJ> profile, QObject *report, const SyncServices &services,
       QObject *parent);
  // Joins every thread still running, ends the run's row.
  ~Sync() override;

  // Run thread: starts workerCount workers.
  void PrepareThreads();
  // Run thread: 0 when the scan ended (also after a stop), 1 when a side could
  // not be prepared or a target folder could not be created.
  int Run();
  // Run thread, after Run returned 1: ends the workers.
  void Abort();
  // Run thread, after Run returned 0: joins the workers, reports the status.
  void Wait();
  // Run thread, after Wait: true when the failed files go round again.
  bool RetryFailed();
  // The failed files: those waiting for Retry or Discard, in the order they
  // failed, then (the first few of) those no transfer could be tried for. Any
  // thread (the window reads them while the run asks "ShowFailSelection").
  std::vector<_FAILED_FILE> FailedFiles() const;
  // The folders the walk could not read, waiting for Retry or Discard, with
  // their reasons. Any thread.
  std::vector<_FAILED_FILE> UnreadFolders() const;

  // GUI thread (any thread): stops the run without waiting.
  void Stop();
  // GUI thread, on SyncNowEvent 0: runs the sign-in of the side that failed.
  void Reauthorize();
  // GUI thread timer (and Wait): posts the times and counters, and every 60th
  // call sends the "syncing" document off this thread.
  void ReportStatus();
  bool IsProfileChanged() const { return profileChanged.load(); }
  // GUI thread, after the run: shows the report when it has rows.
  void ShowReport();

  uint64_t GetFileCount() const { return files.load(); }
  uint64_t GetFailedCount() const { return failed.load(); }
  uint64_t GetTransferredLength() const { return length.load(); }
  std::string GetSourceName() const;
  std::string GetTargetName() const;
  std::string GetElapsedText() const;
  uint64_t ElapsedSeconds() const;
  SyncOutcome GetOutcome() const;
  // How the run ended (or stands), as its history row keeps it.
  _RUNEND GetRunEnd() const;
  // The run's number in the profile's history.
  uint64_t RunId() const { return runId; }
  bool IsStopped() const { return stopped.load(); }
  int WorkerCount() const { return workerCount; }

  // IProtocolManager (plug-in threads). SetName is ProtocolManager's; the
  // instance id it gives the target's object is kept (leftover reports).
  int SetName(const char *identity, char *buf, int *len) override;
  int SetValue(const char *pid, const char *key, const char *value) override;
  int GetValue(const char *pid, const char *key, char *buf, int *len) override;
  // IProtocolAuth (plug-in threads).
  char *ValidateCredentials(IProtocol_V2 *requester, const char *request) override;
  void FreeMem(char *p) override;
  // IAuthCallback_V2 (authorisation library's thread).
  void OnAuthResult(int error) override;
  int GetParentWindow() override { return services.parentWindow; }
  int GetBrowserFlags() override { return 289; }
  // IFileChanges: no run asks for changes.
  void OnFileChanged(const char *, _FS_FILE_V2 *) override {}
  void OnFileRemoved(const char *, const char *) override {}
  void OnFileChanged2(const char *, _FS_FILE_V2 *) override {}
  void OnFolderChanged(const char *) override {}

  bool event(QEvent *event) override;

  // Counters shown while the run goes on.
  std::atomic<uint64_t> to_upload{0}, uploaded{0}, failed{0}, to_upload_length{0},
      uploaded_length{0}, files{0}, length{0};

 private:
  // Preparing (sync_prepare.cpp).
  bool PrepareSide(bool isSource);
  bool PrepareWithHandOff(bool isSource);
  void ApplySpeedLimits();
  void BeginAuthHandOff();
  void EndAuthHandOff();
  int AskMessageBox(const QString &title, const QString &message);
  ProtocolItem *Side(bool isSource) const;
  // A side that could not be prepared: one problem line naming the storage
  // and the cause of the last try (sideFailure).
  void NoteSideFailure(bool isSource);
  // What a failed plug-in operation tells the user: its extra text, or, when
  // it gave none, that it gave none with its result code. Never empty.
  static QString StorageReason(const std::string &extra, int result);
  // Comparing (sync_compare.cpp).
  int Walk();
  std::unique_ptr<FolderLister> MakeLister() const;
  // A source folder of the walk and its target counterpart. A counterpart
  // still to be made (target null) is made in targetParent once the walk
  // reaches the source folder and finds it is no folder reached again, so
  // nothing is made for one that is.
  struct WalkStep {
    File *source;
    File *target;
    File *targetParent;
  };
  // The sub-folders of sourceFolder to walk (not filtered, not the target's
  // root) with their target counterparts, or the ones the compare left to
  // be made (foldersToMake), appended to *next.
  void AddSubfolders(File *sourceFolder, File *targetFolder, std::vector<WalkStep> *next);
  // Walks everything below a compared pair of folders, level by level; 1
  // when a compare ended the run.
  int WalkBelow(File *sourceFolder, File *targetFolder);
  // Retry: compares the folders that could not be read again, and walks
  // what is below them (workers running).
  void ReadFoldersAgain(std::deque<_UNREAD_FOLDER> folders);
  // Compares step's source folder with its counterpart, made first when
  // step.target is null (step.target is then the one made, or stays null
  // when none was: a folder reached again, or one that cannot be made).
  int CompareFolder(WalkStep &step);
  // Run thread: the source folder's listing (whole) is kept as what it
  // shows; whether the folder is one the walk reaches again (see
  // folder_reached_again.h).
  Reached ReachedAgain(File *folder, const FolderListing &listing);
  // A folder reached again: one failed row that says what told it and that
  // it leads back; nothing below it is walked.
  void NoteReachedAgain(const File *folder, const Reached &again);
  // A folder that could not be told from a link back: a row with the
  // reason, nothing below it walked or made; Retry judges it again (made
  // then in targetParent when it is plain).
  void NoteUntoldFolder(File *folder, File *target, File *targetParent, const Reached &untold);
  static QString UntoldReason(const Reached &untold);
  // A source entry the compare of a folder passes on to its target side:
  // a sub-folder (folder) or a file to copy (file, a listed record).
  struct Pending {
    File *folder;
    _FS_FILE_V2 *file;
    std::string path;
    bool hasRow;
  };
  // The target side of a compare: lists targetFolder, then queues the files
  // and checks the sub-folders of pending (one missing there is left to be
  // made when the walk reaches it: foldersToMake), whose files are counted
  // to upload. A target that cannot be listed takes the count back
  // and keeps pending for Retry (its records are moved).
  int CompareWithTarget(File *sourceFolder, File *targetFolder, std::vector<Pending> &pending);
  // Run thread: the listing of folder asked for ahead, or one made now, into
  // *listing (its result and error text).
  void TakeListing(File *folder, const std::shared_ptr<IProtocol_V2> &protocol,
                   FolderListing *listing);
  // Run thread: ListFolder through the lister (TakeListing); with `files`,
  // as MergeListing with files (pointing into *listing).
  int ListWalkFolder(File *folder, const std::shared_ptr<IProtocol_V2> &protocol,
                     FolderListing *listing, std::vector<_FS_FILE_V2> *unnamable = nullptr,
                     std::vector<_FS_FILE_V2 *> *files = nullptr);
  bool IsEntryFiltered(const _FS_FILE_V2 &entry, const std::string &path);
  // True when the file at path is to be copied; *hasRow: its history row exists.
  bool DecideCopy(const _FS_FILE_V2 &file, const std::string &path, bool *hasRow);
  // Run thread: starts reading the history's rows (and the target folders
  // remembered for leftovers) on historyReader.
  void ReadHistory();
  // Run thread: the history's rows, read on historyReader, are there.
  void WaitForHistory();
  // Queues the copy of a source file of sourceFolder into targetFolder (over
  // the target's file of that name); false when the target has a folder of
  // that name (counted as a failed file).
  // The record is moved into the queued item.
  bool QueueCopy(File *sourceFolder, File *targetFolder, _FS_FILE_V2 *entry,
                 const std::string &path, bool hasRow);
  // Creates the target folder for the source folder `entry` in targetFolder:
  // the new folder's node, or null (its subtree failed, FailSubtree).
  File *CreateTargetFolder(File *targetFolder, File *entry, const std::string &path);
  // The source folder is the target's root (on the same storage): left out.
  bool IsTargetRoot(const File *entry);
  // A source folder whose target counterpart cannot be made: a problem of
  // the run with `reason`, every file below it a failed file with the same
  // reason, and the walk goes on without it.
  void FailSubtree(File *folder, const std::string &path, const QString &reason);
  // Both sides are one storage (the same plug-in, signed in to the same account).
  bool SameStorage() const;
  void Enqueue(_SYNC_TARGET item);
  void AddReportRow(const QString &path, const QString &reason);
  // The report's row of a file that failed: set to `reason`, or removed when
  // it is empty.
  void SetReportedOutcome(const QString &path, const QString &reason);
  // A problem of the run (a folder not listed or created, ...): counted,
  // logged and reported with its reason.
  void NoteProblem(const std::string &path, const QString &reason);
  // A folder that could not be read: a problem of the run, logged, reported
  // and kept for Retry.
  void NoteUnreadFolder(_UNREAD_FOLDER folder);
  // A file that cannot be copied at all (no transfer tried): counted as
  // failed, logged and reported with its reason.
  void NoteFailedFile(const std::string &path, const QString &reason);
  // Counts a failed file that Retry cannot offer again (no transfer can be
  // tried): it stays failed through every Retry.
  void CountUntriedFailure(const std::string &path, const QString &reason);
  // Entries of a source folder (its path ending in "/") that cannot be copied
  // right (UnusableEntryReason): each one failed file, or problem for a folder.
  void NoteUnnamable(const std::string &folderPath, const std::vector<_FS_FILE_V2> &entries);
  // Names that two or more files (or two or more folders) of sourceFolder
  // share: they cannot all be copied to one name, so none is. Each such file
  // name is one failed file, each such folder name one problem, with the
  // reason; the files are taken out of *files and the folders out of the
  // tree (neither is compared or walked).
  void DropSharedNames(File *sourceFolder, std::vector<_FS_FILE_V2 *> *files);
  // Leftovers of uploads on the target (sync_leftovers.cpp): target folders
  // where a listing left a temporary or an old file kept aside in place are
  // remembered in the history, so that later runs list them again (and the
  // plug-in removes what it can) even when nothing there is to be copied.
  // A plug-in's report of a folder it listed (kLeftoverFolderKey), kept
  // when it comes from the target's object. Any thread.
  // With `note` (kLeftoverNoteKey): what lets the plug-in find it there
  // again; an upload's note is written to the history at once.
  void NoteLeftoverReport(const char *pid, const char *folderId, const std::string *note = nullptr);
  // A plug-in's report of a note (kLeftoverNoteKey: {"folder", "note"}).
  void NoteLeftoverNote(const char *pid, const char *value);
  // A file of ours that stays on the target, as a plug-in reported it: its
  // name in its folder, why, and what it is (kGone: one reported before
  // that stays no more).
  struct LeftoverRow {
    enum Kind { kTemporary, kAside, kStored, kUntold, kUnjudged, kIncomplete, kGone } kind =
        kTemporary;
    std::string name, reason;
  };
  // A plug-in's report of a file of ours it could not remove
  // (kLeftoverRefusedKey: {"folder", "name", "reason"} and "kind" "aside"
  // for an old file kept aside, "stored" for a copy the server stored under
  // another name than the one written, "untold" for a name whose copy of
  // ours among the server's files cannot be told (the reason names them),
  // "unjudged" for a temporary of ours left for a later run (the reason
  // says why), "gone" for one reported before that
  // no longer stays), or of a copy it wrote straight to its name that holds
  // only part of the file (`incomplete`, kLeftoverIncompleteKey), kept when
  // it comes from the target's object, or the source's: a problem of the
  // run once the folder's listing is looked at (at once for an upload's),
  // shown when the transfers are over unless it went meanwhile. Any
  // thread.
  void NoteLeftoverRefusal(const char *pid, const char *value, bool incomplete = false);
  // The refusals reported for the folder (`path` its AbsolutePath) since
  // its listing was last looked at: each one problem of the run, once a
  // run; an incomplete copy of a name in `uploading` (this run uploads it
  // again, whose outcome tells) is not. Run thread.
  void ShowLeftoverRefusals(const std::string &folderId, const std::string &path,
                            const std::set<std::string> &uploading = {});
  // The refusals the source's object reported for sourceFolder since its
  // listing was last looked at: each one problem of the run. Run thread.
  void ShowSourceRefusals(const File *sourceFolder);
  // After a successful listing of sourceFolder: the notes the source's
  // object gave with it (what lets it judge a temporary of ours there by
  // this machine's clock, run after run, without writing into the source)
  // become the folder's notes in the history. Run thread.
  void KeepSourceNotes(const File *sourceFolder);
  // One such problem: a row naming the file in the folder at `path`, shown
  // by ShowStayingLeftovers; a kGone one takes back the row not shown yet.
  void NoteRefusedRemoval(const std::string &path, const LeftoverRow &row);
  // The transfers are over: each file of ours said to stay, and not gone
  // since, is one problem of the run, once a run. Run thread.
  void ShowStayingLeftovers();
  // The calling thread starts (on) or ends (off) as a transfer worker;
  // `folder`: the target folder it uploads into now.
  void NoteTransferThread(bool on, const File *folder = nullptr);
  // The calling thread as a transfer worker writing into `folder` for the
  // guard's lifetime: what the storage reports of ours left meanwhile is a
  // row of that folder at once.
  class TransferThreadMark {
   public:
    TransferThreadMark(Sync &sync, const File *folder) : sync_(sync) {
      sync_.NoteTransferThread(true, folder);
    }
    ~TransferThreadMark() { sync_.NoteTransferThread(false); }
    TransferThreadMark(const TransferThreadMark &) = delete;
    TransferThreadMark &operator=(const TransferThreadMark &) = delete;

   private:
    Sync &sync_;
  };
  // Whether the target's object reported the folder since the last call
  // for it (the report is taken), with the notes that listing gave in
  // *notes. Run thread.
  bool TakeLeftoverReport(const std::string &folderId, std::set<std::string> *notes);
  // Start of the walk: the notes the history keeps are read and handed to
  // the target's object (kLeftoverNotesOption). Run thread.
  void HandBackLeftoverNotes();
  // The folder's notes become `notes` in the history (when they changed).
  // Run thread.
  void KeepLeftoverNotes(const std::string &path, const std::set<std::string> &notes);
  // Whether the history remembers a leftover in targetFolder. Run thread,
  // after WaitForHistory.
  bool HoldsLeftover(const File *targetFolder) const;
  // After a successful listing of targetFolder: a report remembers the
  // folder in the history; none forgets it, unless uploads follow (this run
  // queues copies into it of the names `uploading`, whose end decides). Run
  // thread.
  void NoteTargetListed(const File *targetFolder, const std::set<std::string> &uploading = {});
  // Before the first copy into targetFolder is queued: the folder is
  // remembered in the history, so that a run killed in an upload there
  // leaves the mark whatever becomes of the file's source. Run thread.
  void MarkForUpload(const File *targetFolder);
  // Workers joined: the folders whose queued copies all ended stored, and
  // whose listings and uploads this run told of no leftover, are forgotten.
  // Run thread.
  void ReleaseUploadMarks();
  // End of the walk: remembered folders the walk did not list (their source
  // folder gone or filtered out) are found on the target by their path and
  // listed all the same; one no longer there is forgotten. Run thread.
  void VisitUnreachedLeftovers();
  // Lists targetFolder for its leftover once this run (the walk's listing
  // counts): true when it was listed. Run thread.
  bool ListForLeftover(File *targetFolder);
  // A listing made only for a leftover failed: logged and a problem of the
  // run (what was left there may stay unseen); the folder stays remembered.
  void WarnLeftoverUnlisted(const File *targetFolder, const FolderListing &listing, int result);
  // End of the walk, the lister gone: the target root's listing asked for
  // ahead and never taken may have reported it. Reports not taken by then
  // are dropped. Run thread.
  void NoteUntakenRootListing();
  // Remembers (reported) or forgets (not) the target folder at `path`
  // (AbsolutePath), in the history at once. Run thread.
  void MarkLeftover(const std::string &path, bool reported);
  // Transfers (sync_transfer.cpp).
  void TransferWorker();
  // True when the file was copied and recorded.
  bool CopyItem(_SYNC_TARGET &item, DownloadThread &downloader);
  // An item whose copy threw: one failed file with its reason, logged and
  // reported; the worker goes on.
  void ItemFailed(const _SYNC_TARGET &item, const QString &reason);
  // The report's one row for a file that failed, with the reason of its
  // latest failure (a file offered again by Retry that fails once more gets
  // the new reason; every reason is logged).
  void ReportFailedItem(const _SYNC_TARGET &item, const QString &reason);
  // A file copied after it had failed (on Retry): its failed row leaves the
  // report, which shows each file's last outcome.
  void ReportCopiedAfterFailure(const _SYNC_TARGET &item);
  // Run thread, workers joined: items no worker took (a worker lost to an
  // error) count as failed files; nothing is lost without a word.
  void CountLeftItems();
  void Pause();
  void RecordCopy(const _SYNC_TARGET &item, FSFileFetch &fetch);
  // True for a listed time on a whole minute: the listing may have cut it.
  static bool TimeMayBeCut(const std::string &modtime);
  // The source's own record of a copied file: its times replace the listed
  // ones in *times when it is the same file (same size).
  void ExactSourceTimes(_FS_FILE_V2 *times);
  // Caller holds queueMutex, queue not empty: takes the first item whose
  // target folder no other worker is writing into (looking a few items
  // ahead, never past an end item), or the front one.
  _SYNC_TARGET TakeQueued();
  void ReleaseWorkers();
  void JoinWorkers();
  // Run thread: commits the rows of the files copied so far.
  void FlushHistory();
  // Before a history commit (any thread): asks a target that stores new
  // files without a flush of their own to make them durable; true when it
  // did or never deferred.
  bool MakeTargetDurable();
  // A history commit failed (the batch's thread): a problem of the run.
  void HistoryFailed(size_t rows);
  // Progress (sync_progress.cpp).
  void PostCounters();
  void SendStatusAsync(JsonObject document);
  void PostText(const QString &text);

  SyncServices services;
  std::unique_ptr<FileDB> fileDb;
  // Rows of copied files, committed in batches; flushed once the workers
  // are joined (end of the run, stop, abort) and before the run's end time.
  std::unique_ptr<HistoryBatch> historyBatch;
  // The target accepted "durability" "batch": it flushes on "flush".
  std::atomic<bool> deferredDurability{false};
  std::shared_ptr<_SYNCOBJ> profile;
  std::string profileName;
  std::shared_ptr<IProtocol_V2> source, target;
  std::string sourceRootId, targetRootId;
  uint64_t runId = 0;
  std::mutex valuesMutex;
  std::string connectError;  // kLastErrorKey of the side being prepared (valuesMutex)
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> values;
  FileTree tree;
  // Lists the walk's folders ahead of their compare (while Walk runs).
  std::unique_ptr<FolderLister> lister;
  // The source tells folders reached again itself (CAP_TELLS_LOOPS).
  bool sourceTellsLoops = false;
  // What the walk's repetitions listed (ReachedAgain; run thread).
  FollowedListings followedListings;
  File *sourceRoot = nullptr;
  File *targetRoot = nullptr;
  std::atomic<bool> profileChanged{false};
  std::unordered_map<std::string, File *> nodesById;
  // The profile's file rows, read once before the walk; each row is taken out
  // when its file is compared. When the read failed, each file is looked up.
  FileStates historyRows;
  bool historyRowsRead = false;
  // Target folders (AbsolutePath) the history remembers for leftovers: read
  // with the rows, then kept up to date by the run thread.
  std::unordered_set<std::string> leftoverFolders;
  // The instance ids of the target's objects, and the folder ids they
  // reported since their listings were looked at (leftoverMutex).
  std::mutex leftoverMutex;
  std::string issuedPid;  // the id SetName gave last
  std::unordered_set<std::string> targetPids, sourcePids;
  // The reports made while a folder was listed: that listing's word on it.
  std::unordered_set<std::string> leftoverReports;
  // Every report, kept for the whole run until the folder's listing is
  // looked at: an upload whose failed attempt left a temporary it could not
  // remove reports its folder too, while the walk may long be over.
  std::unordered_set<std::string> unlistedReports;
  // The transfer workers running now, with the target folder each uploads
  // into: a report made on one of them is an upload's, never a listing's.
  std::unordered_map<std::thread::id, const File *> transferThreads;
  // The notes of the target's object reported by listings since each
  // folder's listing was looked at (folder id -> notes).
  std::unordered_map<std::string, std::set<std::string>> listingNotes;
  // The refusals of the target's object reported by listings since each
  // folder's listing was looked at (folder id -> rows), and the rows
  // already shown for them (leftoverMutex).
  std::unordered_map<std::string, std::vector<LeftoverRow>> listingRefusals;
  // The same of the source's object (a listing that had to write into a
  // source folder, to read the server's clock there), by its folder ids.
  std::unordered_map<std::string, std::vector<LeftoverRow>> sourceRefusals;
  std::set<std::string> shownRefusals;
  // The rows of files of ours said to stay, to show once the transfers are
  // over (item path -> the row; leftoverMutex).
  std::map<std::string, LeftoverRow> stayingRows;
  // The notes the history keeps, by folder (AbsolutePath).
  std::unordered_map<std::string, std::set<std::string>> leftoverNotes;
  // The notes of the source's object reported by listings since each
  // folder's listing was looked at (folder id -> notes; leftoverMutex), and
  // those the history keeps for source folders (SourceNotesKey -> notes;
  // run thread).
  std::unordered_map<std::string, std::set<std::string>> sourceListingNotes;
  std::unordered_map<std::string, std::set<std::string>> sourceNotes;
  // Target folders a listing of this run told of a leftover in (run thread):
  // their marks stay whatever their uploads do.
  std::unordered_set<std::string> reportedLeftovers;
  // Source folders whose target counterparts a compare found missing and
  // left to be made when the walk reaches them (run thread).
  std::unordered_set<const File *> foldersToMake;
  // Target folders this run listed, or tried to (run thread): whether the
  // listing succeeded.
  std::unordered_map<const File *, bool> listedTargets;
  // Target folders this run queues copies into (queueMutex): how many were
  // queued and how many stored, and whether this run keeps their mark
  // (`marked`, `path`: run thread only).
  struct UploadFolder {
    uint64_t queued = 0, copied = 0;
    bool marked = false;
    std::string path;
  };
  std::unordered_map<const File *, UploadFolder> uploadFolders;
  const File *lastUploadFolder = nullptr;  // run thread: MarkForUpload's last folder
  std::thread historyReader;  // reads historyRows while the sides are prepared
  Semaphore workSemaphore;
  Semaphore authSemaphore;
  mutable std::mutex queueMutex;
  std::deque<_SYNC_TARGET> queue;
  std::condition_variable queueRoom;  // a worker took an item, or the run stopped
  std::deque<_SYNC_TARGET> failedQueue;
  std::unordered_set<std::string> reportedFailures;  // paths with a failure row
  // Failed files no transfer was tried for (names that cannot be written, a
  // folder in the way, ...): counted, and the first kUntriedNamed named.
  static constexpr size_t kUntriedNamed = 64;
  std::atomic<uint64_t> untriedFailed{0};
  std::vector<_FAILED_FILE> untriedNamed;  // queueMutex
  std::deque<_UNREAD_FOLDER> unreadFolders;  // queueMutex
  // Target folders the workers are writing into, and how many workers each.
  std::unordered_map<const File *, int> busyFolders;
  std::deque<std::shared_ptr<std::thread>> workers;
  int workerCount = 1;
  std::unordered_map<std::string, std::shared_ptr<FSFileFetch>> fetches;
  RateAverage rate;
  std::atomic<bool> scanDone{false};
  int64_t startTime = 0;
  std::atomic<uint64_t> statusCalls{0};
  QObject *window = nullptr;  // receiver of events and calls (the main window)
  // Carries the per-file events (transfer rows, counters) to `window` in
  // batches; flushed before the run's end and before a question is asked.
  std::unique_ptr<EventBatch> windowEvents;
  QPointer<QObject> report;
  FileFilter filters;
  std::atomic<bool> stopped{false};
  std::atomic<bool> stopRequested{false};  // Stop was called (the user, sign-out, quit)
  std::atomic<bool> aborted{false};        // Abort ended the run
  std::atomic<bool> prepared{false};
  QString sideFailure;  // why the last PrepareSide failed (run thread)
  std::atomic<uint64_t> problems{0};
  std::atomic<uint64_t> copiedFiles{0}, copiedBytes{0}, filteredEntries{0};
  // The target's root in its compared spelling when it lies on the source's
  // storage (empty otherwise): the walk leaves that folder out.
  std::string targetRootKey;
  // Re-authorisation hand-off.
  std::mutex authMutex;
  Protocol *authProtocol = nullptr;
  bool authSourceSide = true;
  bool authPending = false;
  std::shared_ptr<IOAuth2_V2> authenticator;
  // The "syncing" documents: one sender thread, one document waiting.
  std::mutex statusMutex;
  std::thread statusThread;
  std::atomic<bool> statusBusy{false};
  std::unique_ptr<JsonObject> pendingStatus;
};
