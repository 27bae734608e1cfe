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
                           std::function<bool()> barrier)
    : db(database),
      runId(run),
      rowLimit(rows == 0 ? 1 : rows),
      ageLimitNs(ageMs * 1000000),
      beforeCommit(std::move(barrier)) {}

HistoryBatch::~HistoryBatch() {
  try {
    Flush();
  } catch (...) {
  }
}

void HistoryBatch::Add(_COPIED_FILE row) {
  bool due = false;
  {
    std::lock_guard<std::mutex> lock(waitingMutex);
    const int64_t now = NowNs();
    if (waiting.empty()) oldestNs = now;
    waiting.push_back(std::move(row));
    due = waiting.size() >= rowLimit || now - oldestNs >= ageLimitNs;
  }
  if (!due) return;
  // A worker that finds another one committing goes back to copying; the
  // rows it added go with that commit's successor.
  std::unique_lock<std::mutex> flush(flushMutex, std::try_to_lock);
  if (flush.owns_lock()) CommitWaiting();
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
  if (beforeCommit && !beforeCommit()) return false;
  return db.AddCopiedFiles(runId, rows);
}
