#pragma once
// HistoryBatch: gathers the history rows of the files a run copied and writes
// them in transactions of many rows, so a run of small files does not pay a
// locked, separately committed write per file. Only rows of files whose copy
// succeeded (and that the target reported stored) are added, so a crash may
// lose queued rows (those files are copied again by the next run) but never
// leaves a row for a file that is not there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/history/history_records.h"

class FileDB;

class HistoryBatch {
 public:
  // `db` outlives the batch. Rows are committed once `rowLimit` rows wait or
  // the oldest waiting row is `ageLimitMs` old (checked whenever a row is
  // added), and by Flush. `beforeCommit` (may be empty) runs before each
  // commit, after the rows to commit were taken: when it answers false those
  // rows are dropped (used to make the copied files durable first).
  HistoryBatch(FileDB &db, uint64_t runId, size_t rowLimit = 200, int64_t ageLimitMs = 500,
               std::function<bool()> beforeCommit = nullptr);
  // Commits what still waits.
  ~HistoryBatch();
  HistoryBatch(const HistoryBatch &) = delete;
  HistoryBatch &operator=(const HistoryBatch &) = delete;

  // Any thread: queues the row of one copied file; commits the waiting rows
  // when a limit is reached and no other thread is committing.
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

  FileDB &db;
  const uint64_t runId;
  const size_t rowLimit;
  const int64_t ageLimitNs;
  mutable std::mutex waitingMutex;  // guards waiting and oldestNs
  std::vector<_COPIED_FILE> waiting;
  int64_t oldestNs = 0;
  const std::function<bool()> beforeCommit;
  std::mutex flushMutex;  // one commit at a time, in the order rows came
};
