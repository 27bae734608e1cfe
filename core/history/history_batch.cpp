/*
 * Queues copied-file rows under waitingMutex and commits them from a thread started in the
 * constructor. Add notes when the first row reaches an empty queue and wakes the thread then, or
 * when rowLimit rows wait. Committer sleeps until either limit is reached, then commits under
 * flushMutex. CommitWaiting swaps the queue out so Add never waits on the database, runs
 * beforeCommit, then AddCopiedFiles, and reports the count of failed rows. The destructor stops
 * the thread before a final Flush.
 */
#include "core/history/history_batch.h"

#include <chrono>
#include <utility>

#include "core/history/file_db.h"

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HistoryBatch::HistoryBatch(FileDB &database, uint64_t run, size_t rows, int64_t ageMs,
                           std::function<bool()> barrier, std::function<void(size_t)> failure)
    : db(database),
      runId(run),
      rowLimit(rows == 0 ? 1 : rows),
      ageLimitNs(ageMs * 1000000),
      beforeCommit(std::move(barrier)),
      onFailure(std::move(failure)),
      committer([this] { Committer(); }) {}

HistoryBatch::~HistoryBatch() {
  try {
    {
      std::lock_guard<std::mutex> lock(waitingMutex);
      quit = true;
    }
    wake.notify_all();
    // The thread is joined before Flush, so the final commit never overlaps with one made by the
    // thread.
    if (committer.joinable()) committer.join();
    Flush();
  } catch (...) {
  }
}

void HistoryBatch::Add(_COPIED_FILE row) {
  bool notify = false;
  {
    std::lock_guard<std::mutex> lock(waitingMutex);
    if (waiting.empty()) {
      oldestNs = NowNs();
      notify = true;  // the thread starts timing the batch
    }
    waiting.push_back(std::move(row));
    // Checks == rather than >=, so the thread is notified once as the batch fills, not on every
    // later row.
    notify = notify || waiting.size() == rowLimit;
  }
  if (notify) wake.notify_one();
}

void HistoryBatch::Committer() {
  try {
    std::unique_lock<std::mutex> lock(waitingMutex);
    while (!quit) {
      if (waiting.empty()) {
        wake.wait(lock, [this] { return quit || !waiting.empty(); });
        continue;
      }
      // Nanoseconds until the oldest row reaches the age limit. A value of zero or less commits
      // now.
      const int64_t left = oldestNs + ageLimitNs - NowNs();
      if (waiting.size() < rowLimit && left > 0) {
        wake.wait_for(lock, std::chrono::nanoseconds(left),
                      [this] { return quit || waiting.size() >= rowLimit; });
        continue;
      }
      // waitingMutex is released before flushMutex is taken. This lets Add keep queuing during a
      // commit and keeps the lock order flushMutex before waitingMutex, the same order
      // CommitWaiting uses.
      lock.unlock();
      {
        std::lock_guard<std::mutex> flush(flushMutex);
        CommitWaiting();
      }
      lock.lock();
    }
  } catch (...) {
    // The rows left waiting are committed by Flush and the destructor.
  }
}

bool HistoryBatch::Flush() {
  std::lock_guard<std::mutex> flush(flushMutex);
  return CommitWaiting();
}

size_t HistoryBatch::Waiting() const {
  std::lock_guard<std::mutex> lock(waitingMutex);
  return waiting.size();
}

bool HistoryBatch::CommitWaiting() {
  std::vector<_COPIED_FILE> rows;
  {
    std::lock_guard<std::mutex> lock(waitingMutex);
    rows.swap(waiting);
  }
  if (rows.empty()) return true;
  // Every row taken was added after its file was stored, so a barrier that
  // starts now covers all of them.
  const bool committed = (!beforeCommit || beforeCommit()) && db.AddCopiedFiles(runId, rows);
  if (!committed && onFailure) onFailure(rows.size());
  return committed;
}
