// Batched history rows: commits at the row and age limits and on Flush, one
// transaction for many files, rows that appeared or went away since the
// compare, many threads, and a failed commit.
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "core/history/history_batch.h"
#include "tests/history/history_fixture.h"

namespace {

const char *kGuid = "{6F1D2C3B-4A59-4687-9A0B-1C2D3E4F5A6B}";

_COPIED_FILE Copied(const QString &id, uint64_t length, bool hasRow = false) {
  _COPIED_FILE c;
  c.file.id = id;
  c.file.length = length;
  c.file.moddate = "2024-01-02T03:04:05Z";
  c.file.lastsync = "2024-02-03T04:05:06Z";
  c.hasRow = hasRow;
  c.filepath = id + "/path";
  return c;
}

int Rows(FileDB &db) {
  QHash<QString, _SYNCED_FILE> rows;
  db.GetFiles(rows);
  return rows.size();
}

// The batch's own thread commits: wait for it (at most 5 s).
bool Eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

int Details(FileDB &db, uint64_t run) {
  _SYNCRUN r;
  r.id = run;
  r.syncid = db.Guid();
  return db.GetSyncDetails(r).size();
}

}  // namespace

TEST_F(HistoryTest, BatchCommitsAtTheRowLimitAndOnFlush) {
  FileDB db(kGuid);
  const uint64_t run = db.GetNextSyncId();
  db.BeginSync(run);
  {
    HistoryBatch batch(db, run, 3, 60000);
    batch.Add(Copied("/a", 1));
    batch.Add(Copied("/b", 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(batch.Waiting(), 2u);
    EXPECT_EQ(Rows(db), 0);  // nothing committed below the limits
    batch.Add(Copied("/c", 3));
    EXPECT_TRUE(Eventually([&] { return Rows(db) == 3; }));
    EXPECT_EQ(batch.Waiting(), 0u);
    EXPECT_EQ(Details(db, run), 3);
    batch.Add(Copied("/d", 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Rows(db), 3);
    EXPECT_TRUE(batch.Flush());
    EXPECT_EQ(batch.Waiting(), 0u);
    EXPECT_EQ(Rows(db), 4);
    EXPECT_TRUE(batch.Flush());  // nothing waiting is no failure
    batch.Add(Copied("/e", 5));
  }  // the destructor commits what waits
  EXPECT_EQ(Rows(db), 5);
  EXPECT_EQ(Details(db, run), 5);
  EXPECT_FALSE(log.Contains("[SQLITE    ] ["));
}

TEST_F(HistoryTest, BatchCommitsOnceTheOldestRowIsOldEnough) {
  FileDB db(kGuid);
  HistoryBatch batch(db, 1, 1000, 0);
  batch.Add(Copied("/a", 1));
  EXPECT_TRUE(Eventually([&] { return Rows(db) == 1; }));
  // No further row needed: the age alone commits.
  HistoryBatch slow(db, 1, 1000, 300);
  const auto added = std::chrono::steady_clock::now();
  slow.Add(Copied("/b", 1));
  slow.Add(Copied("/c", 1));
  EXPECT_TRUE(Eventually([&] { return Rows(db) == 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - added, std::chrono::milliseconds(250));
}

TEST_F(HistoryTest, BatchUpdatesOrAddsWhateverTheCompareSaw) {
  FileDB db(kGuid);
  _SYNCED_FILE old = Copied("/there", 1).file;
  old.lastsync.clear();
  ASSERT_TRUE(db.AddFile(old));
  ASSERT_TRUE(db.AddFile(Copied("/kept", 9).file));
  HistoryBatch batch(db, 7, 100, 60000);
  batch.Add(Copied("/there", 50, false));  // appeared since the compare: updated
  batch.Add(Copied("/gone", 60, true));     // went away since the compare: added
  batch.Add(Copied("/kept", 70, true));
  ASSERT_TRUE(batch.Flush());
  QHash<QString, _SYNCED_FILE> rows;
  ASSERT_TRUE(db.GetFiles(rows));
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows.value("/there").length, 50u);
  EXPECT_EQ(rows.value("/there").lastsync, "2024-02-03T04:05:06Z");
  EXPECT_EQ(rows.value("/gone").length, 60u);
  EXPECT_EQ(rows.value("/kept").length, 70u);
  EXPECT_EQ(Details(db, 7), 3);
  EXPECT_FALSE(log.Contains("[SQLITE    ] ["));
}

TEST_F(HistoryTest, BatchTakesRowsFromManyThreads) {
  FileDB db(kGuid);
  HistoryBatch batch(db, 1, 50, 60000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&batch, t] {
      for (int i = 0; i < 500; ++i) batch.Add(Copied(QString("/t%1/f%2").arg(t).arg(i), i));
    });
  for (auto &thread : threads) thread.join();
  EXPECT_TRUE(batch.Flush());
  EXPECT_EQ(Rows(db), 2000);
  EXPECT_EQ(Details(db, 1), 2000);
  EXPECT_TRUE(TakeQtWarnings().isEmpty());
}

TEST_F(HistoryTest, BatchThatCannotBeCommittedKeepsNothingAndSaysSo) {
  FileDB db(kGuid);
  HistoryBatch batch(db, 1, 100, 60000);
  batch.Add(Copied("/a", 1));
  db.DropProfile();  // the file table is gone: the statements cannot be prepared
  EXPECT_FALSE(batch.Flush());
  EXPECT_EQ(batch.Waiting(), 0u);
  EXPECT_TRUE(log.Contains("[SQLITE    ] ["));
  EXPECT_EQ(Details(db, 1), 0);  // the detail did not go in without its row
}

TEST_F(HistoryTest, BatchCommitsOnlyWhenTheBarrierBeforeItHolds) {
  FileDB db(kGuid);
  bool durable = false;
  int calls = 0;
  HistoryBatch *self = nullptr;
  size_t waitingAtBarrier = 99;
  HistoryBatch batch(db, 1, 100, 60000, [&] {
    ++calls;
    waitingAtBarrier = self->Waiting();
    return durable;
  });
  self = &batch;
  EXPECT_TRUE(batch.Flush());
  EXPECT_EQ(calls, 0);  // nothing to commit: no barrier
  batch.Add(Copied("/a", 1));
  EXPECT_FALSE(batch.Flush());  // the files are not known durable: no rows
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(waitingAtBarrier, 0u);  // the rows were taken before the barrier
  EXPECT_EQ(Rows(db), 0);
  EXPECT_EQ(Details(db, 1), 0);
  durable = true;
  batch.Add(Copied("/b", 2));
  EXPECT_TRUE(batch.Flush());
  EXPECT_EQ(calls, 2);
  QHash<QString, _SYNCED_FILE> rows;
  ASSERT_TRUE(db.GetFiles(rows));
  EXPECT_EQ(rows.keys(), QList<QString>{"/b"});
}
