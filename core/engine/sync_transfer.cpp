// Sync: the worker threads that copy queued files, their retries, and the
// offer to try failed files once more.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <exception>
#include <memory>
#include <thread>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "common/write_log.h"
#include "core/engine/download_thread.h"
#include "core/engine/history_key.h"
#include "core/engine/sync.h"
#include "core/events/event_batch.h"
#include "core/events/posted_events.h"
#include "core/history/history_batch.h"
#include "core/plugins/protocol.h"
#include "core/sync/fs_file_fetch.h"
#include "core/sync/protocol_item.h"

namespace {

constexpr int kRetries = 3;          // four attempts in all
constexpr int kRestartLimit = 10;    // RETRY_UPLOAD restarts of one file
// Copies of one file started again at once at the length its source told
// (a link listed with its own length, a file written since its listing);
// later ones count as failed attempts.
constexpr int kLengthRestarts = 2;
// Queued items a worker looks at for one in a folder no other worker writes
// into: files created side by side in one folder wait for its lock.
constexpr size_t kPickWindow = 512;
enum AttemptState : int { kClear = 0, kReadFailed = 1, kUploadFailed = 2 };

// The reason an exception gives, for the log and the report.
QString ExceptionReason(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (AERROR code) {
    return QString::fromLatin1(ErrorCodeName(code));
  } catch (const std::exception &e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

}  // namespace

void Sync::TransferWorker() {
  try {
    const TransferThreadMark worker(*this, nullptr);
    DownloadThread downloader;
    while (!stopped.load()) {
      workSemaphore.Wait();
      if (stopped.load()) return;
      _SYNC_TARGET item;
      {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (queue.empty()) continue;  // a wake without an item
        item = TakeQueued();
        if (item.kind == 1 && item.file && item.folder) ++busyFolders[item.folder];
      }
      queueRoom.notify_one();  // a walk waiting on a full queue goes on
      if (item.kind == 0) return;
      if (item.kind != 1 || !item.file || !item.folder) continue;
      const int64_t began = SteadyNanoseconds();
      // Each item on its own: one that throws is one failed file, and this
      // worker goes on with the next.
      bool copied = false;
      NoteTransferThread(true, item.folder);
      try {
        copied = CopyItem(item, downloader);
      } catch (...) {
        ItemFailed(item, ExceptionReason(std::current_exception()));
      }
      std::lock_guard<std::mutex> lock(queueMutex);
      if (--busyFolders[item.folder] <= 0) busyFolders.erase(item.folder);
      if (copied) ++uploadFolders[item.folder].copied;
      const int64_t size = item.file->record.size;
      rate.AddSample(static_cast<uint64_t>(size < 0 ? 0 : size), SteadyNanoseconds() - began);
    }
  } catch (...) {
    // Outside any item (no memory for the download thread, ...): the items
    // this worker would have taken are counted once the workers are joined.
    problems.fetch_add(1);
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Transfer worker failed : %s",
             ExceptionReason(std::current_exception()).toUtf8().constData());
  }
}

void Sync::ItemFailed(const _SYNC_TARGET &item, const QString &reason) {
  const _FS_FILE_V2 &file = item.file->record;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    fetches.erase(file.id);
    if (!stopped.load()) {
      failedQueue.push_back(item);
      failedQueue.back().reason = tr("Copy failed : %1").arg(reason);
    }
  }
  if (stopped.load()) return;
  failed.fetch_add(1);
  files.fetch_add(1);
  ReportFailedItem(item, tr("Copy failed : %1").arg(reason));
  WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Sync %s failed : %s", item.path.c_str(),
           reason.toUtf8().constData());
  if (scanDone.load()) PostCounters();
}

void Sync::ReportFailedItem(const _SYNC_TARGET &item, const QString &reason) {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    reportedFailures.insert(item.path);
  }
  SetReportedOutcome(QString::fromStdString(item.path), reason);
}

void Sync::ReportCopiedAfterFailure(const _SYNC_TARGET &item) {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (reportedFailures.erase(item.path) == 0) return;
  }
  SetReportedOutcome(QString::fromStdString(item.path), QString());
}

void Sync::CountLeftItems() {
  std::deque<_SYNC_TARGET> left;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (stopped.load()) return;
    for (_SYNC_TARGET &item : queue)
      if (item.kind == 1 && item.file) left.push_back(std::move(item));
    queue.clear();
  }
  for (_SYNC_TARGET &item : left) {
    item.reason = tr("Not copied : %1").arg(tr("no transfer worker left"));
    failed.fetch_add(1);
    ReportFailedItem(item, item.reason);
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Sync %s failed : no transfer worker left",
             item.path.c_str());
    std::lock_guard<std::mutex> lock(queueMutex);
    failedQueue.push_back(item);
  }
}

void Sync::Pause() {
  const int steps = services.retryWaitMs <= 0 ? 0 : (services.retryWaitMs + 49) / 50;
  for (int i = 0; i < steps && !stopped.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, services.retryWaitMs)));
}

_SYNC_TARGET Sync::TakeQueued() {
  size_t pick = 0;
  const size_t window = std::min(queue.size(), kPickWindow);
  for (size_t i = 0; i < window; ++i) {
    const _SYNC_TARGET &candidate = queue[i];
    if (candidate.kind == 0) break;
    if (busyFolders.find(candidate.folder) == busyFolders.end()) {
      pick = i;
      break;
    }
  }
  _SYNC_TARGET item = std::move(queue[pick]);
  queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(pick));
  return item;
}

bool Sync::CopyItem(_SYNC_TARGET &item, DownloadThread &downloader) {
  const _FS_FILE_V2 &file = item.file->record;
  const std::string text = item.folder->RelativePath() + "/" + file.filename;
  WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Sync %s", text.c_str());
  int triesLeft = kRetries;
  int restarts = 0;
  bool fileFailed = false;
  std::shared_ptr<FSFileFetch> lastFetch;
  // The target record a plug-in filled before it answered 13 (the node a
  // name clash named, ...): the restart hands it back, so that the next
  // Upload can finish what this one could not.
  std::unique_ptr<_FS_FILE_V2> restartRecord;
  // The source record at the length the source last gave the file, where
  // that differs from the listing: later attempts copy that many bytes.
  std::unique_ptr<_FS_FILE_V2> resized;
  int lengthRestarts = 0;
  while (true) {
    const _FS_FILE_V2 &sourceRecord = resized ? *resized : file;
    _FS_FILE_V2 existingCopy;
    if (restartRecord)
      existingCopy = *restartRecord;
    else if (item.existing)
      existingCopy = item.existing->record;
    auto fetch = std::make_shared<FSFileFetch>(
        static_cast<BindHandleImpl *>(this), &sourceRecord, &item.folder->record.id,
        restartRecord || item.existing ? &existingCopy : nullptr, source, target,
        &uploaded_length, window, windowEvents.get());
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      if (stopped.load()) return false;  // left before the attempt: not counted
      fetches[file.id] = fetch;
    }
    // Both directions run to their end; which one failed first decides the
    // reason: a read that failed closes the pipe, so the upload fails after it
    // (and sees the read's result already stored), while an upload that
    // failed closes the pipe before the read notices.
    int readResult = SUCCESS;
    std::string readError;
    auto read = [&] {
      char *extra = nullptr;
      readResult = fetch->Start(&extra);
      readError = extra ? extra : "";
      if (extra) source->FreeMem(extra);
      if (readResult != SUCCESS && !stopped.load()) fetch->Cancel();  // end the upload at once
    };
    // A file smaller than a lent block fits the pipe whole, so its read never
    // waits for the upload: this worker reads it first, without handing it to
    // the download thread and back. A file listed empty is thus always read
    // before anything is uploaded: an upload of no bytes asks the pipe for
    // none, and must not store an empty file where the source, read to its
    // end, gives another length.
    const bool readFirst = static_cast<uint64_t>(sourceRecord.size) < EvCache::kLendAtLeast;
    if (readFirst)
      read();
    else
      downloader.Start(read);
    // The download uses this attempt's locals: it is joined on every way out.
    struct JoinDownload {
      DownloadThread &thread;
      ~JoinDownload() { thread.Join(); }
    } joinDownload{downloader};
    char *extra = nullptr;
    // A read that failed before the upload began leaves nothing to store: an
    // empty file would go up in its place (an upload of no bytes never
    // waits for the pipe).
    const int uploadResult =
        readFirst && readResult != SUCCESS ? static_cast<int>(FAILED) : fetch->Upload(&extra);
    const bool readDoneFirst = fetch->ReadResult() != SUCCESS;
    const std::string uploadError = extra ? extra : "";
    if (extra) target->FreeMem(extra);
    if (uploadResult != SUCCESS && uploadResult != RETRY_UPLOAD) fetch->Cancel();
    downloader.Join();
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      fetches.erase(file.id);
    }
    lastFetch = fetch;
    restartRecord.reset();
    // The source gave the file another length than asked: nothing of this
    // attempt is kept (the upload never got the last byte), and the next
    // one copies the file whole at that length.
    uint64_t told = 0;
    const bool otherLength = fetch->OtherLength(&told);
    if (otherLength) {
      WriteLog(services.log, LOG_WARNING,
               "[QUILLFERN ] Sync %s : the source gave %llu bytes where %lld were asked for (listed %lld)",
               text.c_str(), static_cast<unsigned long long>(told), static_cast<long long>(sourceRecord.size),
               static_cast<long long>(file.size));
      if (!resized) resized = std::make_unique<_FS_FILE_V2>(file);
      resized->size = static_cast<int64_t>(told);
    }
    int state = kClear;
    if (!stopped.load()) {
      if (otherLength && ++lengthRestarts <= kLengthRestarts) {
        if (uploadResult == RETRY_UPLOAD) restartRecord = std::make_unique<_FS_FILE_V2>(fetch->GetTargetFile());
        continue;
      }
      if (uploadResult == RETRY_UPLOAD) {
        // The host cancelled the download itself: no read failure to report.
        if (++restarts <= kRestartLimit) {
          restartRecord = std::make_unique<_FS_FILE_V2>(fetch->GetTargetFile());
          continue;
        }
        state = kUploadFailed;
        // The storage's reason for its last restart, when it gave one.
        item.reason = tr("Upload failed : %1")
                          .arg(uploadError.empty() ? tr("the storage asked to start again too often")
                                                   : QString::fromStdString(uploadError));
        WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Upload %s failed : restarted %d times : %s",
                 file.filename.c_str(), restarts - 1, uploadError.c_str());
        restarts = 0;
      } else if (readResult != SUCCESS && (uploadResult == SUCCESS || readDoneFirst || otherLength)) {
        state = kReadFailed;
        const QString why = StorageReason(readError.empty() ? fetch->ReadFailure() : readError, readResult);
        item.reason = tr("Read failed : %1").arg(why);
        WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Fetch %s failed : %s", file.filename.c_str(),
                 why.toUtf8().constData());
      } else if (uploadResult != SUCCESS) {
        state = kUploadFailed;
        const QString why = StorageReason(uploadError, uploadResult);
        item.reason = tr("Upload failed : %1").arg(why);
        WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Upload %s failed : %s",
                 file.filename.c_str(), why.toUtf8().constData());
      }
    }
    if (stopped.load()) break;
    if (state == kClear) break;  // copied
    // A storage that refuses the item's name or id has judged the item
    // itself (a link it does not follow, a name it cannot keep): no attempt
    // changes that.
    const bool judged = (state == kReadFailed && readResult == INVALID_NAME) ||
                        (state == kUploadFailed && uploadResult == INVALID_NAME);
    if (judged && triesLeft > 0)
      WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Sync %s failed : refused by the storage, not tried again",
               file.filename.c_str());
    if (triesLeft == 0 || judged) {
      {
        std::lock_guard<std::mutex> lock(queueMutex);
        failedQueue.push_back(item);
      }
      failed.fetch_add(1);
      fileFailed = true;
      // One row per file, with the reason of its last attempt; every attempt
      // is in the log.
      ReportFailedItem(item, item.reason);
      break;
    }
    --triesLeft;
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Sync %s failed. We'll retry(%d times left)",
             file.filename.c_str(), triesLeft);
    Pause();
  }
  // The bytes the last attempt carried: the file's listed size, or the
  // length its source gave it.
  const int64_t carried = resized ? resized->size : file.size;
  const uint64_t size = static_cast<uint64_t>(carried);
  for (uint8_t download : {uint8_t(1), uint8_t(0)}) {
    _TRANSFER_STATUS status;
    status.download = download;
    status.flag = 1;
    status.total = carried;
    status.transferred = carried;
    status.speed = 0.0;
    status.first = QString::fromStdString(file.filename);
    status.second = QString::fromStdString(file.id);
    windowEvents->Post<SyncTransferEvent>(std::move(status));
  }
  bool copied = false;
  if (fileFailed) {
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Sync %s failed", text.c_str());
  } else if (stopped.load()) {
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Sync stopped");
  } else {
    RecordCopy(item, *lastFetch);
    copied = true;
    // Only a file with a failed attempt behind it can have a failed row.
    if (!item.reason.isEmpty()) ReportCopiedAfterFailure(item);
  }
  if (scanDone.load()) PostCounters();
  files.fetch_add(1);
  length.fetch_add(size);
  return copied;
}

bool Sync::TimeMayBeCut(const std::string &modtime) {
  // "YYYY-MM-DDTHH:MM:SS...": a listing that gives times to the minute or
  // the day (FTP LIST lines) always gives 00 seconds.
  return modtime.size() >= 19 && modtime.compare(17, 2, "00") == 0;
}

void Sync::ExactSourceTimes(_FS_FILE_V2 *times) {
  // One look-up for a file just copied (never for files left as they are):
  // the history keeps the listed time, which the next listing gives again.
  _FS_FILE_V2 exact;
  exact.attr = FS_ATTR_FILE;
  char *extra = nullptr;
  int result = FAILED;
  try {
    result = source->GetFileInfo(times->id.c_str(), &exact, &extra);
  } catch (...) {
    result = FAILED;
  }
  if (extra) source->FreeMem(extra);
  if (result != SUCCESS || exact.IsFolder() || exact.size != times->size ||
      IsoTimeToUnix(exact.modtime) <= 0)
    return;
  times->modtime = exact.modtime;
  if (IsoTimeToUnix(exact.lasttime) > 0) times->lasttime = exact.lasttime;
  if (IsoTimeToUnix(exact.crtime) > 0) times->crtime = exact.crtime;
}

void Sync::RecordCopy(const _SYNC_TARGET &item, FSFileFetch &fetch) {
  const _FS_FILE_V2 &file = item.file->record;
  const std::string text = item.folder->RelativePath() + "/" + file.filename;
  _FS_FILE_V2 &stored = fetch.GetTargetFile();
  const std::string storedId = stored.id;
  _FS_FILE_V2 answer = stored;
  _FS_FILE_V2 times = file;  // the copy gets the source's exact times
  if (TimeMayBeCut(file.modtime)) ExactSourceTimes(&times);
  char *extra = nullptr;
  int result = FAILED;
  try {
    result = target->SetFileTime(storedId.c_str(), times.crtime, times.lasttime, times.modtime,
                                 &answer, &extra);
  } catch (...) {
    result = FAILED;
  }
  if (extra) target->FreeMem(extra);
  if (result == SUCCESS && IsoTimeToUnix(times.modtime) != IsoTimeToUnix(answer.modtime)) {
    ProtocolItem *side = Side(false);
    const std::string name =
        side && side->GetProtocol() ? side->GetProtocol()->GetName().toStdString() : "";
    WriteLog(services.log, LOG_WARNING,
             "[QUILLFERN ] SetFileTime was succeed but %s returns different datetime(Req : %s, Res : %s)",
             name.c_str(), times.modtime.c_str(), answer.modtime.c_str());
  }
  // The compare found the file's row (update it) or none (add it). The copy
  // is stored: its row joins the next batch commit.
  _COPIED_FILE row;
  row.file.id = QString::fromStdString(HistoryKey(file, item.path));
  row.hasRow = item.hasRow;
  // The listed size and time: the next listing gives them again (where the
  // copy carried another length, the file as its source gives it came whole).
  row.file.length = static_cast<uint64_t>(file.size);
  row.file.moddate = QString::fromStdString(file.modtime);
  // Formatted without Qt: Qt's date formatting races on worker threads.
  row.file.lastsync = QString::fromLatin1(CurrentIsoTimeSeconds().c_str());
  row.filepath = QString::fromStdString(item.path);
  historyBatch->Add(std::move(row));
  uploaded.fetch_add(1);
  copiedFiles.fetch_add(1);
  copiedBytes.fetch_add(fetch.Pipe().Size());
  WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Sync %s done", text.c_str());
}

std::vector<_FAILED_FILE> Sync::FailedFiles() const {
  std::lock_guard<std::mutex> lock(queueMutex);
  std::vector<_FAILED_FILE> files;
  files.reserve(failedQueue.size() + untriedNamed.size());
  for (const _SYNC_TARGET &item : failedQueue)
    files.push_back({QString::fromStdString(item.path), item.reason});
  files.insert(files.end(), untriedNamed.begin(), untriedNamed.end());
  return files;
}

std::vector<_FAILED_FILE> Sync::UnreadFolders() const {
  std::lock_guard<std::mutex> lock(queueMutex);
  std::vector<_FAILED_FILE> folders;
  folders.reserve(unreadFolders.size());
  for (const _UNREAD_FOLDER &folder : unreadFolders)
    folders.push_back({QString::fromStdString(folder.path), folder.reason});
  return folders;
}

bool Sync::RetryFailed() {
  if (stopped.load()) {
    PostText(tr("Sync stopped"));
    return false;
  }
  size_t count = 0, folders = 0;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    count = failedQueue.size();
    folders = unreadFolders.size();
  }
  // Failed files and folders that could not be read can be tried again.
  if (count == 0 && folders == 0) {
    PostText(tr("Sync completed"));
    return false;
  }
  // The question counts every failed file of the run, also those Retry
  // cannot try again (they stay failed whatever the answer); the window
  // names the folders from UnreadFolders.
  const uint64_t untried = untriedFailed.load();
  const int asked = static_cast<int>(std::min<uint64_t>(count + untried, INT_MAX));
  int answer = QMessageBox::Discard;
  if (window &&
      !QMetaObject::invokeMethod(window, "ShowFailSelection", Qt::BlockingQueuedConnection,
                                 Q_RETURN_ARG(int, answer), Q_ARG(int, asked)))
    answer = QMessageBox::Discard;
  if (answer != QMessageBox::Retry || stopped.load()) {
    // Anything but Retry gives the files up; they stay counted as failed,
    // and the folders as problems.
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Discard %d failed file(s)",
             static_cast<int>(count));
    PostText(tr("Sync completed"));
    return false;
  }
  WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Retry sync %d file(s)", static_cast<int>(count));
  std::deque<_SYNC_TARGET> retry;
  std::deque<_UNREAD_FOLDER> unread;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.clear();
    retry.swap(failedQueue);
    unread.swap(unreadFolders);
  }
  for (_SYNC_TARGET &item : retry) {
    if (ListFolder(tree, item.folder, target, nullptr) == SUCCESS)
      NoteTargetListed(item.folder, {item.file->record.filename});
    File *existing = FileTree::FindChild(item.folder, item.file->record.filename);
    item.existing = existing && !existing->IsFolder() ? FileTree::SharedChild(item.folder, existing)
                                                      : nullptr;
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(item);
    workSemaphore.Post();
  }
  failed.store(untried);
  PostCounters();
  const bool readAgain = !unread.empty();
  if (readAgain) {
    // The workers copy while the folders are read: what the walk queues
    // comes before the end items.
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Read %d folder(s) again", static_cast<int>(unread.size()));
    PrepareThreads();
    ReadFoldersAgain(std::move(unread));
    PostCounters();
  }
  for (int i = 0; i < workerCount; ++i) {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_back(_SYNC_TARGET{});
    workSemaphore.Post();
  }
  if (!readAgain) PrepareThreads();
  return true;
}
