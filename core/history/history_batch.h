#pragma once
// HistoryBatch: gathers the history rows of the files a run copied and writes
// them in transactions of many rows on a thread of its own, so a run of small
// files pays neither a locked, separately committed write per file nor, in
// its workers, the wait for a commit (or for the flush before it). Only rows of files whose copy
// succeeded (and that the target reported stored) are added, so a crash may
// lose queued rows (those files are copied again by the next run) but never
// leaves a row for a file that is not there.
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/history/history_records.h"

class FileDB;

class HistoryBatch {
 public:
  // `db` outlives the batch. The batch's thread commits the waiting rows
  // once `rowLimit` of them wait or the oldest is `ageLimitMs` old; Flush
  // commits them at once. `beforeCommit` (may be empty) runs before each
  // commit, after the rows to commit were taken: when it answers false those
  // rows are dropped (used to make the copied files durable first).
  // `onFailure` (may be empty) is told, on the committing thread, the number
  // of rows of each commit that did not go in whole (those files are copied
  // again by the next run).
  HistoryBatch(FileDB &db, uint64_t runId, size_t rowLimit = 200, int64_t ageLimitMs = 500,
               std::function<bool()> beforeCommit = nullptr,
               std::function<void(size_t)> onFailure = nullptr);
  // Ends the batch's thread, then commits what still waits.
  ~HistoryBatch();
  HistoryBatch(const HistoryBatch &) = delete;
  HistoryBatch &operator=(const HistoryBatch &) = delete;

  // Any thread: queues the row of one copied file; never waits for a commit.
  void Add(_COPIED_FILE row);
  // Any thread: commits every waiting row, after a commit under way; true
  // when they were committed (a failed transaction is logged and its rows
  // dropped: their files are copied again by the next run).
  bool Flush();
  // Rows waiting for a commit.
  size_t Waiting() const;

 private:
  // Caller holds flushMutex.
  bool CommitWaiting();
  // The batch's thread: commits whenever a limit is reached, until quit.
  void Committer();

  FileDB &db;
  const uint64_t runId;
  const size_t rowLimit;
  const int64_t ageLimitNs;
  mutable std::mutex waitingMutex;  // guards waiting, oldestNs and quit
  std::condition_variable wake;
  std::vector<_COPIED_FILE> waiting;
  int64_t oldestNs = 0;
  bool quit = false;
  const std::function<bool()> beforeCommit;
  const std::function<void(size_t)> onFailure;
  std::mutex flushMutex;  // one commit at a time, in the order rows came
  std::thread committer;  // last: starts once the fields above exist
};
