// The failure matrix through the real loader with the memstore test plug-in
// on both sides: failing and restarting uploads, failing reads, a stop in the
// middle of a file, Retry and Discard, missing roots, a side whose sign-in
// fails once, folders that cannot be listed, entries of the wrong kind, and
// the status reports.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>
#include <thread>

#include "account/report/report.h"
#include "common/aerror.h"
#include "core/history/file_db.h"
#include "core/plugins/protocol.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/fake_oauth.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/memstore/memstore_control.h"

namespace {

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    protocol = std::make_unique<Protocol>(QF_MEMSTORE_ALIAS_PATH, nullptr, &log);
    ASSERT_TRUE(protocol->IsValid());
    from.Reset();
    to.Reset();
    from.AddFolder("/src");
    to.AddFolder("/dst");
    services.log = &log;
    services.status = &reporter;
  }

  std::string Side(const memstore::Control &store, const std::string &root) {
    return SideJson("fennick_cloud_storage", root, "\"store\":\"" + store.store() + "\"");
  }

  std::shared_ptr<_SYNCOBJ> Profile(int threads = 1) {
    return MakeProfile(protocol.get(), protocol.get(),
                       "{\"name\":\"faults\",\"from\":" + Side(from, "/src") +
                           ",\"to\":" + Side(to, "/dst") +
                           ",\"strategy\":{\"burst\":false,\"thread\":" +
                           std::to_string(threads) + "}}");
  }

  RunResult Run(std::shared_ptr<_SYNCOBJ> profile, std::function<bool(Sync &)> during = nullptr) {
    return RunEngine(profile, window, services, report, std::move(during));
  }

  // The history row of a source file; false when there is none.
  bool HistoryRow(const _SYNCOBJ &profile, const std::string &id, _SYNCED_FILE *row) {
    FileDB db(profile.guid.c_str());
    row->id = QString::fromStdString(id);
    return db.GetFile(*row);
  }

  // The target folders the history remembers for leftovers of uploads.
  std::vector<std::string> Remembered(const _SYNCOBJ &profile) {
    FileDB db(profile.guid.c_str());
    std::vector<std::string> folders;
    EXPECT_TRUE(db.GetLeftoverFolders(folders));
    return folders;
  }

  // One run of the profile per case, after the case's change.
  struct ListingCase {
    const char *what;
    std::function<void()> change;
    uint64_t files;     // files copied
    uint64_t listings;  // target listings of the run
    std::vector<std::string> remembered;  // folders kept for leftovers afterwards
    uint64_t problems = 0;  // rows of the run: a folder not checked for its leftover
  };
  void RunListingCases(const std::shared_ptr<_SYNCOBJ> &profile, const std::vector<ListingCase> &cases) {
    for (const ListingCase &c : cases) {
      SCOPED_TRACE(c.what);
      c.change();
      const uint64_t before = to.GetStats().lists;
      RunResult result = Run(profile);
      ASSERT_EQ(result.run, 0);
      EXPECT_EQ(result.outcome.problems, c.problems);
      EXPECT_EQ(result.outcome.Success(), c.problems == 0);
      EXPECT_EQ(result.outcome.files, c.files);
      EXPECT_EQ(result.uploaded, result.toUpload);
      EXPECT_EQ(to.GetStats().lists - before, c.listings);
      EXPECT_EQ(Remembered(*profile), c.remembered);
    }
  }

  int ReportRows(const QString &prefix) {
    QCoreApplication::processEvents();
    int rows = 0;
    for (int i = 0; i < report->Tree()->topLevelItemCount(); ++i)
      if (report->Tree()->topLevelItem(i)->text(1).startsWith(prefix)) ++rows;
    return rows;
  }

  MemoryLogger log;
  RecordingReporter reporter;
  std::unique_ptr<Protocol> protocol;
  memstore::Control from{"engine-from"};
  memstore::Control to{"engine-to"};
  SyncServices services;
  TestWindow window;
  Report *report = new Report();
  void TearDown() override { delete report; }
};

TEST_F(Faults, UploadThatAlwaysFailsTakesFourAttemptsAndIsTriedAgainNextRun) {
  from.AddFile("/src/a.txt", "payload");
  to.FailUploads(4);
  auto profile = Profile();
  RunResult result = Run(profile);
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.failed, 1u);
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_EQ(to.GetStats().uploads, 4u);
  EXPECT_EQ(log.Count("We'll retry"), 3u);
  EXPECT_TRUE(log.Contains("Sync a.txt failed. We'll retry(0 times left)"));
  ASSERT_EQ(window.failAsks, std::vector<int>{1});  // answered Discard
  // One row for the file, with its path and the reason of the last attempt.
  ASSERT_EQ(ReportRows("Upload failed"), 1);
  EXPECT_EQ(report->Tree()->topLevelItem(0)->text(0), "/a.txt");
  EXPECT_EQ(result.outcome.copied, 0u);
  EXPECT_FALSE(to.Exists("/dst/a.txt"));
  _SYNCED_FILE row;
  EXPECT_FALSE(HistoryRow(*profile, "/src/a.txt", &row));

  // A file whose copy never succeeded is copied by the next run.
  RunResult again = Run(profile);
  ASSERT_EQ(again.run, 0);
  EXPECT_EQ(again.outcome.failed, 0u);
  EXPECT_EQ(to.Contents("/dst/a.txt"), "payload");
  ASSERT_TRUE(HistoryRow(*profile, "/src/a.txt", &row));
  EXPECT_FALSE(row.lastsync.isEmpty());
}

// The target is listed only where something is to be done: where a file is
// copied or a sub-folder needs its counterpart. Folders made by the run are
// not listed again one by one, and a run with nothing to copy lists only the
// target folders that hold sub-folders (and those where an upload left
// something, below).
TEST_F(Faults, TargetFoldersAreListedOnlyWhereAFileOrSubFolderNeedsThem) {
  from.AddFile("/src/top.txt", "top");
  from.AddFolder("/src/a");
  from.AddFile("/src/a/1.txt", "one");
  from.AddFile("/src/a/2.txt", "two");
  from.AddFolder("/src/b");
  from.AddFolder("/src/b/c");
  from.AddFile("/src/b/c/3.txt", "three");
  RunListingCases(Profile(2), {
      // Root, a, b and c once each: the folders made in root and b are added
      // from the storage's answer, not by listing their parent again.
      {"first run", [] {}, 4, 4, {}},
      // Root and b hold sub-folders; a and c hold only unchanged files.
      {"nothing changed", [] {}, 0, 2, {}},
      // A changed file in a needs a's listing (for the file it replaces).
      {"one file changed", [&] { from.AddFile("/src/a/2.txt", "two, changed", "2030-01-01T00:00:00.000Z"); },
       1, 3, {}},
  });
  EXPECT_EQ(to.Contents("/dst/top.txt"), "top");
  EXPECT_EQ(to.Contents("/dst/a/1.txt"), "one");
  EXPECT_EQ(to.Contents("/dst/a/2.txt"), "two, changed");
  EXPECT_EQ(to.Contents("/dst/b/c/3.txt"), "three");
}

// A listing that hid a leftover of an upload it could not remove yet (a
// young temporary, an old file kept aside) tells the host, which remembers
// the folder in the history and lists it on later runs, also when nothing
// there is to be copied, until a listing tells of nothing; a listing that
// fails changes nothing. A folder without such a mark is not listed.
TEST_F(Faults, AFolderWithALeftoverIsListedOnLaterRunsUntilAListingTellsOfNone) {
  from.AddFile("/src/top.txt", "top");
  from.AddFile("/src/a/1.txt", "one");
  from.AddFile("/src/b/c/3.txt", "three");
  RunListingCases(Profile(2), {
      // Root, a, b and c, as always; a's listing tells of a leftover.
      {"first run", [&] { to.LeftoverIn("/dst/a"); }, 3, 4, {"/a"}},
      // Root and b hold sub-folders; a holds only unchanged files, and is
      // listed for its leftover (which is no problem of the run; a failure
      // to list it is: what is left there may stay unseen).
      {"nothing changed, a still tells", [] {}, 0, 3, {"/a"}},
      {"a cannot be listed", [&] { to.FailListingOf("/dst/a"); }, 0, 3, {"/a"}, 1},
      {"a tells of nothing", [&] { to.FailListingOf(""); to.LeftoverIn(""); }, 0, 3, {}},
      {"nothing changed, nothing left", [] {}, 0, 2, {}},
  });
}

// A run remembers a target folder before its first upload into it starts,
// so that a run killed in the middle of one leaves the mark whatever becomes
// of the file's source; the mark goes once the folder's uploads are stored,
// and stays while one of them failed (it may have left its temporary).
TEST_F(Faults, AFolderIsRememberedFromBeforeItsFirstUploadUntilItsUploadsAreStored) {
  from.AddFile("/src/a/big.bin", std::string(256 << 10, 'b'), "2020-01-01T00:00:00.000Z");
  to.ChunkSize(16 << 10);
  to.DelayPerChunk(20);
  auto profile = Profile(1);
  std::vector<std::string> duringUpload;
  RunResult result = Run(profile, [&](Sync &engine) {
    if (engine.uploaded_length.load() == 0) return false;
    duringUpload = Remembered(*profile);
    return true;
  });
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.Success());
  EXPECT_EQ(duringUpload, std::vector<std::string>{"/a"});
  EXPECT_TRUE(Remembered(*profile).empty());

  to.DelayPerChunk(0);
  from.AddFile("/src/a/big.bin", "changed", "2030-01-01T00:00:00.000Z");
  to.FailUploads(4);
  services.retryWaitMs = 10;
  RunResult failed = Run(profile);
  ASSERT_EQ(failed.run, 0);
  EXPECT_EQ(failed.outcome.failed, 1u);
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/a"});
  RunResult copied = Run(profile);
  EXPECT_TRUE(copied.outcome.Success());
  EXPECT_EQ(to.Contents("/dst/a/big.bin"), "changed");
  EXPECT_TRUE(Remembered(*profile).empty());
}

// Every copy into a folder ended stored, but an attempt before the last one
// left a temporary its plug-in could not remove (it reported the folder
// during the upload): the folder stays remembered, and the next run lists
// it although nothing there changed. A failed attempt that left nothing
// keeps no mark, nor does one whose report a later listing of the folder
// in the same run outdates.
TEST_F(Faults, AFolderKeepsItsMarkWhileAFailedAttemptsTemporaryStays) {
  from.AddFile("/src/a/1.txt", "one", "2020-01-01T00:00:00.000Z");
  services.retryWaitMs = 10;
  const auto change = [&](const char *bytes, const char *when) {
    from.AddFile("/src/a/1.txt", bytes, when);
  };
  RunListingCases(Profile(1), {
      // Root (for a's counterpart) and a (for its file).
      {"an attempt fails, nothing left", [&] { to.FailUploads(1); }, 1, 2, {}},
      {"an attempt fails, its temporary stays",
       [&] {
         change("two", "2021-01-01T00:00:00.000Z");
         to.FailUploads(1);
         to.FailedUploadsLeave(true);
       },
       1, 2, {"/a"}},
      {"nothing changed, a is listed for it", [&] { to.FailedUploadsLeave(false); }, 0, 2, {}},
      {"nothing changed, nothing left", [] {}, 0, 1, {}},
      // Each attempt reports a leftover, the last ones long after the walk;
      // Retry's listing of a, which reports nothing, is the latest word.
      {"four attempts leave one each, Retry's listing tells of none",
       [&] {
         change("three", "2022-01-01T00:00:00.000Z");
         to.FailUploads(4);
         to.FailedUploadsLeave(true);
         window.failAnswers = {QMessageBox::Retry};
       },
       2, 3, {}},  // the file counts in both rounds
      {"nothing changed after Retry, nothing left", [&] { to.FailedUploadsLeave(false); }, 0, 1, {}},
  });
  EXPECT_EQ(to.Contents("/dst/a/1.txt"), "three");
}

// A remembered folder the walk no longer reaches (its source folder gone)
// is found on the target by its path and listed all the same, until a
// listing tells of nothing; one gone from the target is forgotten, and one
// that cannot be listed stays remembered.
TEST_F(Faults, ARememberedFolderWhoseSourceIsGoneIsListedByItsPath) {
  const auto seed = [&](bool withA) {
    from.Reset();
    from.AddFile("/src/top.txt", "top", "2020-01-01T00:00:00.000Z");
    from.AddFile("/src/b/2.txt", "two", "2020-01-01T00:00:00.000Z");
    if (withA) from.AddFile("/src/a/1.txt", "one", "2020-01-01T00:00:00.000Z");
  };
  seed(true);
  // The target's object gives every failure a reason of its own.
  auto profile = MakeProfile(protocol.get(), protocol.get(),
                             "{\"name\":\"faults\",\"from\":" + Side(from, "/src") + ",\"to\":" +
                                 SideJson("fennick_cloud_storage", "/dst",
                                          "\"store\":\"" + to.store() + "\",\"emit_extras\":\"1\"") +
                                 ",\"strategy\":{\"burst\":false,\"thread\":2}}");
  const auto remember = [&](const std::string &folder) {
    FileDB db(profile->guid.c_str());
    ASSERT_TRUE(db.AddLeftoverFolder(folder));
  };
  RunListingCases(profile, {
      {"first run", [] {}, 3, 3, {}},
      // As a run killed in its upload into a leaves it; then a's source goes.
      {"a's source gone, its leftover young", [&] { seed(false); remember("/a"); to.LeftoverIn("/dst/a"); },
       0, 2, {"/a"}},
      {"a cannot be listed", [&] { to.FailListingOf("/dst/a"); }, 0, 2, {"/a"}, 1},
      {"a's leftover gone", [&] { to.FailListingOf(""); to.LeftoverIn(""); }, 0, 2, {}},
      {"nothing changed, nothing left", [] {}, 0, 1, {}},
      {"a folder gone from the target", [&] { remember("/gone/deeper"); }, 0, 1, {}},
  });
  EXPECT_TRUE(log.Contains("/a cannot be listed for its leftover : memstore:GetFileList"));
}

// The target root's listing is asked for ahead of the walk and dropped when
// no file of the root is to be copied; when it was done all the same and
// told of a leftover, the root is remembered as any folder.
TEST_F(Faults, ARootListingNeverTakenStillTellsOfALeftover) {
  from.AddFile("/src/only.txt", "only");
  auto profile = Profile(2);
  ASSERT_EQ(Run(profile).outcome.files, 1u);
  to.LeftoverIn("/dst");
  // The target's root listing is done long before the source's, which the
  // compare waits for.
  from.DelayListings(300);
  uint64_t before = to.GetStats().lists;
  RunResult result = Run(profile);
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.files, 0u);
  ASSERT_EQ(to.GetStats().lists - before, 1u);
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/"});

  from.DelayListings(0);
  to.LeftoverIn("");
  before = to.GetStats().lists;
  result = Run(profile);
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.Success());
  EXPECT_EQ(to.GetStats().lists - before, 1u);
  EXPECT_TRUE(Remembered(*profile).empty());
}

// A source on a storage of the same kind may report a leftover in a folder
// of its own whose id is also the target's: it is not the target's.
TEST_F(Faults, ASourcesLeftoverIsNotTakenForTheTargetFolderOfTheSameId) {
  from.AddFile("/same/a/1.txt", "one");
  to.AddFolder("/same");
  auto profile = MakeProfile(protocol.get(), protocol.get(),
                             "{\"name\":\"alike\",\"from\":" + Side(from, "/same") +
                                 ",\"to\":" + Side(to, "/same") + "}");
  ASSERT_EQ(Run(profile).outcome.files, 1u);
  from.LeftoverIn("/same/a");
  from.AddFile("/same/a/1.txt", "one, changed", "2030-01-01T00:00:00.000Z");
  RunResult result = Run(profile);
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.files, 1u);
  EXPECT_EQ(to.Contents("/same/a/1.txt"), "one, changed");
  EXPECT_TRUE(Remembered(*profile).empty());
  const uint64_t before = to.GetStats().lists;
  ASSERT_EQ(Run(profile).run, 0);
  EXPECT_EQ(to.GetStats().lists - before, 1u) << "only the root, which holds a";
}

TEST_F(Faults, RowWithoutLastSyncCountsAsNeverCopied) {
  from.AddFile("/src/a.txt", "payload");
  auto profile = Profile();
  {
    FileDB db(profile->guid.c_str());
    _FS_FILE_V2 info;
    ASSERT_TRUE(from.Info("/src/a.txt", &info));
    _SYNCED_FILE row;
    row.id = "/src/a.txt";
    row.length = 7;
    row.moddate = QString::fromStdString(info.modtime);  // same time and size, never copied
    ASSERT_TRUE(db.AddFile(row));
  }
  RunResult result = Run(profile);
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.files, 1u);
  EXPECT_EQ(to.Contents("/dst/a.txt"), "payload");
}

TEST_F(Faults, PreparedSidesGetCheckpointProxyAndSpeedLimits) {
  from.AddFile("/src/a.txt", "a");
  from.Capabilities(0x200);  // CAP_CHANGEID
  to.Capabilities(0x200);
  QSettings settings;
  settings.setValue("settings/limitdownload", true);
  settings.setValue("settings/downloadspeed", 2000);
  settings.sync();
  memstore::Control unbound("default");  // options passed before "store" land here
  auto profile = MakeProfile(
      protocol.get(), protocol.get(),
      "{\"from\":" + SideJson("fennick_cloud_storage", "/src",
                               "\"store\":\"engine-from\",\"option_fields\":\"[{\\\"data\\\":[{}]}]\"") +
          ",\"to\":" + SideJson("fennick_cloud_storage", "/dst",
                                 "\"store\":\"engine-to\",\"lastchangeid\":\"42\"") + "}");
  RunResult result = Run(profile);
  settings.remove("settings");
  settings.sync();
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(from.GetStats().Option("speedlimit"), "2048000");
  EXPECT_EQ(to.GetStats().Option("speedlimit"), "");
  EXPECT_EQ(from.GetStats().Option("lastchangeid"), "dummy");
  EXPECT_EQ(unbound.GetStats().Option("lastchangeid"), "42");  // the stored one, not "dummy"
  EXPECT_EQ(to.GetStats().Option("lastchangeid"), "");
  JsonObject fields(unbound.GetStats().Option("option_fields").c_str());
  EXPECT_TRUE(fields.Node()[0]["data"][0].isMember("proxy_host"));
  EXPECT_TRUE(fields.Node()[0]["data"][0].isMember("proxy_port"));
}

TEST_F(Faults, UploadFailingOnceIsRetriedAfterASecond) {
  from.AddFile("/src/a.txt", "payload");
  to.FailUploads(1);
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.failed, 0u);
  EXPECT_TRUE(result.outcome.Success());
  EXPECT_EQ(to.GetStats().uploads, 2u);
  EXPECT_TRUE(log.Contains("We'll retry(2 times left)"));
  EXPECT_TRUE(window.failAsks.empty());
  EXPECT_EQ(to.Contents("/dst/a.txt"), "payload");
}

TEST_F(Faults, RetryUploadRestartsAtOnceWithoutAReadFailure) {
  from.AddFile("/src/a.txt", std::string(300000, 'r'));
  to.RetryUploads(1);
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.Success());
  EXPECT_EQ(to.GetStats().uploads, 2u);
  EXPECT_EQ(log.Count("We'll retry"), 0u);
  EXPECT_EQ(ReportRows("Read failed"), 0);
  EXPECT_EQ(to.Contents("/dst/a.txt"), std::string(300000, 'r'));
}

TEST_F(Faults, EndlessRetryUploadIsCappedAndTheFileFails) {
  from.AddFile("/src/a.txt", "loop");
  to.RetryUploads(1000);
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.failed, 1u);
  EXPECT_EQ(to.GetStats().uploads, 44u);  // 4 attempts of 1 + 10 restarts
  EXPECT_EQ(ReportRows("Read failed"), 0);
}

TEST_F(Faults, ReadFailureCancelsTheUploadAndIsRetried) {
  from.AddFile("/src/a.txt", std::string(200000, 'x'));
  from.FailReads(1);
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.Success());
  // The read's failure ends the upload too. Which of the two the attempt is
  // put down to depends on which thread returns first; usually the read.
  EXPECT_EQ(log.Count("Fetch a.txt failed") + log.Count("Upload a.txt failed"), 1u);
  // The file was copied in the end: the try that failed is in the log only.
  EXPECT_EQ(ReportRows(""), 0);
  EXPECT_EQ(log.Count("We'll retry(2 times left)"), 1u);
  EXPECT_EQ(to.Contents("/dst/a.txt"), std::string(200000, 'x'));
}

TEST_F(Faults, StopInTheMiddleOfALargeFileWritesNoHistory) {
  from.Generate("/src", 1, 64ull << 20, 3, "big", ".bin");
  from.ChunkSize(65536);
  from.DelayPerChunk(5);
  auto profile = Profile();
  const auto began = std::chrono::steady_clock::now();
  RunResult result = Run(profile, [](Sync &sync) {
    if (sync.uploaded_length.load() == 0) return false;
    sync.Stop();
    return true;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.stopped);
  EXPECT_EQ(result.outcome.failed, 0u);
  EXPECT_TRUE(window.failAsks.empty());  // no retry offer after a stop
  EXPECT_TRUE(log.Contains("Sync stopped"));
  _SYNCED_FILE row;
  EXPECT_FALSE(HistoryRow(*profile, "/src/big0.bin", &row));
}

TEST_F(Faults, StoppedRunCommitsTheRowsOfFinishedFilesAndNoneForFailedOnes) {
  // The walk is breadth first and one worker takes the queue in order: the
  // small files of the root go first (the first of them fails every
  // attempt), then the slow large file, stopped in its middle.
  const std::string small(1000, 's');
  for (const char *name : {"a", "b", "c", "d"}) from.AddFile(std::string("/src/") + name + ".txt", small);
  from.AddFolder("/src/sub");
  from.Generate("/src/sub", 1, 64ull << 20, 3, "big", ".bin");
  from.ChunkSize(65536);
  from.DelayPerChunk(5);
  to.FailUploads(4);
  auto profile = Profile();
  RunResult result = Run(profile, [&](Sync &sync) {
    if (sync.GetFileCount() < 4 || sync.uploaded_length.load() <= 3 * small.size()) return false;
    sync.Stop();
    return true;
  });
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.stopped);
  EXPECT_EQ(result.outcome.failed, 1u);
  int copied = 0;
  for (const char *name : {"a", "b", "c", "d"}) {
    const std::string id = std::string("/src/") + name + ".txt";
    _SYNCED_FILE row;
    const bool there = to.Exists(std::string("/dst/") + name + ".txt");
    // A row exactly for each file whose copy is there.
    EXPECT_EQ(HistoryRow(*profile, id, &row), there) << id;
    if (there) {
      ++copied;
      EXPECT_EQ(row.length, small.size());
      EXPECT_FALSE(row.lastsync.isEmpty());
    }
  }
  EXPECT_EQ(copied, 3);
  _SYNCED_FILE row;
  EXPECT_FALSE(HistoryRow(*profile, "/src/sub/big0.bin", &row));
  FileDB db(profile->guid.c_str());
  const QList<_SYNCRUN> runs = db.GetSyncs();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(db.GetSyncDetails(runs.front()).size(), 3);
}

TEST_F(Faults, RetryAnswerCopiesTheFailedFilesWithFreshWorkers) {
  from.AddFile("/src/one/a.txt", "a");
  from.AddFile("/src/two/b.txt", "b");
  to.FailUploads(8);  // both files fail all four attempts
  window.failAnswers = {QMessageBox::Retry};
  RunResult result = Run(Profile(2));
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(window.failAsks, std::vector<int>{2});
  EXPECT_EQ(result.outcome.failed, 0u);
  EXPECT_TRUE(log.Contains("Retry sync 2 file(s)"));
  EXPECT_EQ(to.Contents("/dst/one/a.txt"), "a");
  EXPECT_EQ(to.Contents("/dst/two/b.txt"), "b");
}

TEST_F(Faults, FilesFailingAgainAfterRetryKeepOneRowEach) {
  from.AddFile("/src/one/a.txt", "a");
  from.AddFile("/src/two/a.txt", "a too");  // the same name in another folder
  to.FailUploads(16);  // both files fail all four attempts, twice
  window.failAnswers = {QMessageBox::Retry};
  RunResult result = Run(Profile(2));
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(window.failAsks, (std::vector<int>{2, 2}));
  EXPECT_EQ(result.outcome.failed, 2u);
  EXPECT_EQ(log.Count("Upload a.txt failed"), 16u);  // every try stays in the log
  ASSERT_EQ(ReportRows("Upload failed"), 2);
  std::vector<QString> paths;
  for (int i = 0; i < report->Tree()->topLevelItemCount(); ++i)
    paths.push_back(report->Tree()->topLevelItem(i)->text(0));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<QString>{"/one/a.txt", "/two/a.txt"}));
}

TEST_F(Faults, AnswerOtherThanRetryDiscardsAndKeepsTheCount) {
  from.AddFile("/src/a.txt", "a");
  to.FailUploads(4);
  window.failAnswers = {QMessageBox::Cancel};
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.failed, 1u);
  EXPECT_TRUE(log.Contains("Discard 1 failed file(s)"));
  EXPECT_TRUE(window.SawText("Sync completed"));
}

TEST_F(Faults, MissingRootOnEitherSideEndsTheRun) {
  for (bool sourceSide : {true, false}) {
    SCOPED_TRACE(sourceSide ? "source" : "target");
    window.boxes.clear();
    from.Reset();
    to.Reset();
    from.AddFolder("/src");
    to.AddFolder("/dst");
    (sourceSide ? from : to).MissingRoot(sourceSide ? "/src" : "/dst");
    RunResult result = Run(Profile());
    EXPECT_EQ(result.run, 1);
    ASSERT_EQ(window.boxes.size(), 2u);
    EXPECT_EQ(window.boxes[0], sourceSide ? "Source folder is not found" : "Target folder is not found");
    EXPECT_FALSE(result.outcome.prepared);
    // One problem line for the run, naming the side and the folder.
    EXPECT_EQ(result.outcome.problems, 1u);
    ASSERT_EQ(ReportRows(""), 1);
    EXPECT_EQ(report->Tree()->topLevelItem(0)->text(1),
              sourceSide ? "Source folder is not found : /src" : "Target folder is not found : /dst");
    report->Tree()->clear();
  }
}

// A root whose lookup fails without a reason is missing only for a result
// that may mean so; one that names another cause says the folder cannot be
// read, in words.
TEST_F(Faults, ARootLookupWithoutAReasonIsMissingOnlyForAResultThatMayMeanIt) {
  struct Case {
    int result;
    const char *box;
  } cases[] = {
      {FAILED, "Target folder is not found"},
      {ACCESS_DENIED, "Target folder cannot be read : the storage gave no reason (result 22)"},
      {JSON_PARSE_FAILED, "Target folder cannot be read : the storage gave no reason (result 6001)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    window.boxes.clear();
    from.Reset();
    to.Reset();
    from.AddFile("/src/a.txt", "a");
    to.AddFolder("/dst");
    to.FailInfo(c.result);
    RunResult result = Run(Profile());
    EXPECT_EQ(result.run, 1);
    ASSERT_FALSE(window.boxes.empty());
    EXPECT_EQ(window.boxes[0], c.box);
    EXPECT_FALSE(to.Exists("/dst/a.txt")) << "nothing copied";
    report->Tree()->clear();
  }
}

TEST_F(Faults, SideWhoseConnectFailsOnceIsPreparedAfterTheHandOff) {
  from.AddFile("/src/a.txt", "a");
  to.FailConnects(1);
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(window.reauthAsks, 1);
  EXPECT_TRUE(result.profileChanged);
  EXPECT_EQ(to.Contents("/dst/a.txt"), "a");
}

TEST_F(Faults, SideThatCannotConnectEndsWithOneProblemLineAndItsCause) {
  from.AddFile("/src/a.txt", "a");
  to.FailConnects(2);  // the first try and the one after the hand-off
  RunResult result = Run(Profile());
  EXPECT_EQ(result.run, 1);
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_EQ(result.outcome.problems, 1u);
  ASSERT_EQ(ReportRows(""), 1);
  EXPECT_TRUE(report->Tree()->topLevelItem(0)->text(0).startsWith("Target "))
      << report->Tree()->topLevelItem(0)->text(0).toStdString();
  EXPECT_EQ(report->Tree()->topLevelItem(0)->text(1), "Cannot connect : 530 Login incorrect");
  EXPECT_EQ(log.Count("failed : 530 Login incorrect"), 2u);  // each try in the log
}

TEST_F(Faults, OAuthSideIsSignedInAgainAndTheNewStateKeptWithoutLoggingIt) {
  const std::string token = R"({"results":{"access_token":"secret-token-4711"}})";
  from.AddFile("/src/a.txt", "a");
  to.RequireAuth(token);
  FakeOAuth::SavedState() = token;
  FakeOAuth::AuthorizeResult() = 0;
  services.getOAuth2 = &FakeOAuth::Make;
  qputenv("QF_ALIAS_AUTH_TYPE", "2");
  auto profile = Profile();
  RunResult result = Run(profile);
  qunsetenv("QF_ALIAS_AUTH_TYPE");
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.profileChanged);
  EXPECT_EQ(profile->settings.Get("/to/auth").AsString(), token);
  EXPECT_EQ(to.Contents("/dst/a.txt"), "a");
  JsonObject loaded(FakeOAuth::LastLoaded().c_str());
  EXPECT_EQ(loaded.Get("/args/type").AsString(), "fennick_cloud_storage");
  EXPECT_EQ(loaded.Get("/params/width").AsInt(), 400);
  EXPECT_FALSE(log.Contains("secret-token-4711"));
}

TEST_F(Faults, CancelledSignInLeavesTheAuthAndEndsTheRun) {
  from.AddFile("/src/a.txt", "a");
  to.RequireAuth("{\"needed\":1}");
  FakeOAuth::SavedState() = "{\"never\":1}";
  FakeOAuth::AuthorizeResult() = 7002;  // AUTH_CANCEL
  services.getOAuth2 = &FakeOAuth::Make;
  qputenv("QF_ALIAS_AUTH_TYPE", "2");
  auto profile = Profile();
  const int made = FakeOAuth::Made();
  RunResult result = Run(profile);
  qunsetenv("QF_ALIAS_AUTH_TYPE");
  EXPECT_EQ(result.run, 1);
  EXPECT_EQ(FakeOAuth::Made() - made, 1);  // one sign-in window, not two
  EXPECT_EQ(profile->settings.Get("/to/auth").AsString(), "");
  EXPECT_FALSE(result.profileChanged);
}

TEST_F(Faults, StopReleasesARunWaitingForTheHandOff) {
  from.AddFile("/src/a.txt", "a");
  to.FailConnects(1);
  window.reauthorize = false;  // the window never answers
  RunResult result = Run(Profile(), [this](Sync &sync) {
    if (window.reauthAsks == 0) return false;
    sync.Stop();
    return true;
  });
  EXPECT_EQ(result.run, 1);
  EXPECT_FALSE(to.Exists("/dst/a.txt"));
}

TEST_F(Faults, SideWithoutInstanceIdCannotBePrepared) {
  auto profile = MakeProfile(
      protocol.get(), protocol.get(),
      "{\"from\":{\"source\":\"fennick_cloud_storage\",\"target\":\"/src\",\"conf\":{\"store\":"
      "\"engine-from\"}},\"to\":" + Side(to, "/dst") + "}");
  RunResult result = Run(profile);
  EXPECT_EQ(result.run, 1);
  EXPECT_EQ(window.reauthAsks, 1);
}

TEST_F(Faults, FoldersThatCannotBeListedAreReportedNotRecreated) {
  from.AddFile("/src/ok.txt", "ok");
  from.AddFile("/src/hidden/x.txt", "x");
  from.AddFile("/src/shared/y.txt", "y");
  to.AddFolder("/dst/shared");
  from.FailListingOf("/src/hidden");
  to.FailListingOf("/dst/shared");
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.problems, 2u);
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_EQ(to.Contents("/dst/ok.txt"), "ok");
  EXPECT_FALSE(to.Exists("/dst/hidden/x.txt"));
  EXPECT_FALSE(to.Exists("/dst/shared/y.txt"));
  EXPECT_EQ(to.List("/dst").size(), 3u);  // ok.txt, hidden, shared: nothing doubled
  EXPECT_EQ(ReportRows("Folder cannot be listed"), 1);
  EXPECT_EQ(ReportRows("Target folder cannot be listed"), 1);
}

// A folder the target cannot make whose source cannot be listed either is
// one problem with one row, the first reason's.
TEST_F(Faults, AFolderThatCanNeitherBeMadeNorListedIsOneProblem) {
  from.AddFile("/src/ok.txt", "ok");
  from.AddFile("/src/blocked/x.txt", "x");
  to.AddFile("/dst/blocked", "a file where the folder goes");
  from.FailListingOf("/src/blocked");
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.problems, 1u);
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_EQ(to.Contents("/dst/ok.txt"), "ok");
  QCoreApplication::processEvents();
  std::vector<std::string> reasons;
  for (int i = 0; i < report->Tree()->topLevelItemCount(); ++i)
    if (report->Tree()->topLevelItem(i)->text(0) == "/blocked/")
      reasons.push_back(report->Tree()->topLevelItem(i)->text(1).toStdString());
  EXPECT_EQ(reasons,
            std::vector<std::string>{"Folder cannot be created : a file of that name exists"});
}

TEST_F(Faults, FoldersThatCouldNotBeListedAreReadAgainOnRetry) {
  from.AddFile("/src/ok.txt", "ok");
  from.AddFile("/src/shared/y.txt", "y");
  auto profile = Profile();
  ASSERT_EQ(Run(profile).run, 0);
  // Next run: a source folder and a target folder cannot be listed; the
  // target's is found only after its unchanged file was counted as done.
  from.AddFile("/src/shared/z.txt", "z");
  from.AddFile("/src/hidden/x.txt", "x");
  from.FailListingOf("/src/hidden");
  to.FailListingOf("/dst/shared");
  window.failAnswers = {QMessageBox::Retry};
  window.beforeFailAnswer = [this] {
    from.FailListingOf("");
    to.FailListingOf("");
  };
  RunResult result = Run(profile);
  ASSERT_EQ(result.run, 0);
  // Asked once, with no failed file: two folders to read again.
  EXPECT_EQ(window.failAsks, std::vector<int>{0});
  EXPECT_TRUE(log.Contains("Read 2 folder(s) again")) << log.Text();
  EXPECT_EQ(result.outcome.problems, 0u);
  EXPECT_TRUE(result.outcome.Success());
  EXPECT_EQ(to.Contents("/dst/hidden/x.txt"), "x");
  EXPECT_EQ(to.Contents("/dst/shared/z.txt"), "z");
  // Each file counted once: what the first compare counted was taken back.
  EXPECT_EQ(result.toUpload, 4u);
  EXPECT_EQ(result.uploaded, 4u);
  EXPECT_EQ(ReportRows("Folder cannot be listed"), 0);
  EXPECT_EQ(ReportRows("Target folder cannot be listed"), 0);
}

TEST_F(Faults, RetryReadsATargetFolderAgainWithoutJudgingItsSourceTwice) {
  // The source folder beside a target folder that could not be listed was
  // read and judged: a filtered file, two files and two folders listed under
  // one name each. Retry lists the target again; each of those is counted
  // and reported once, as in a run where nothing failed.
  from.AddFile("/src/shared/y.txt", "y");
  auto profile = Profile();
  profile->settings.Set("filter", "*.tmp");
  ASSERT_EQ(Run(profile).run, 0);
  from.AddFile("/src/shared/z.txt", "z");
  from.AddFile("/src/shared/skip.tmp", "filtered");
  from.AddFile("/src/shared/a.txt", "the first a");
  from.AddFile("/src/shared/b.txt", "listed as a.txt too");
  from.AddFile("/src/shared/d/x.txt", "in d");
  from.AddFile("/src/shared/e/w.txt", "in the folder listed as d");
  from.AddFile("/src/shared/n/m.txt", "in a new folder");
  from.ListAs("/src/shared/b.txt", "a.txt");
  from.ListAs("/src/shared/e", "d");
  to.FailListingOf("/dst/shared");
  window.failAnswers = {QMessageBox::Retry};
  window.beforeFailAnswer = [this] { to.FailListingOf(""); };
  RunResult result = Run(profile);
  ASSERT_EQ(result.run, 0);
  ASSERT_EQ(window.failAsks, std::vector<int>{1});  // the shared file name
  EXPECT_EQ(to.Contents("/dst/shared/z.txt"), "z");
  EXPECT_EQ(to.Contents("/dst/shared/n/m.txt"), "in a new folder");
  EXPECT_FALSE(to.Exists("/dst/shared/a.txt"));
  EXPECT_FALSE(to.Exists("/dst/shared/d"));
  EXPECT_EQ(result.outcome.failed, 1u);
  EXPECT_EQ(result.outcome.problems, 1u);  // the shared folder name
  EXPECT_EQ(result.outcome.filtered, 1u);
  // y (unchanged), z, m and the shared name: four files, three done.
  EXPECT_EQ(result.toUpload, 4u);
  EXPECT_EQ(result.uploaded, 3u);
  EXPECT_EQ(ReportRows("Filtered by"), 1);
  EXPECT_EQ(ReportRows("Not copied : two items of this name"), 2);
  EXPECT_EQ(ReportRows("Target folder cannot be listed"), 0);
}

TEST_F(Faults, TargetFolderWhereAFileGoesFailsThatFile) {
  from.AddFile("/src/a.txt", "a");
  from.AddFile("/src/b.txt", "b");
  to.AddFolder("/dst/a.txt");
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.failed, 1u);
  EXPECT_EQ(result.outcome.problems, 0u);  // one failed file, counted once
  EXPECT_EQ(result.outcome.copied, 1u);
  _FS_FILE_V2 info;
  ASSERT_TRUE(to.Info("/dst/a.txt", &info));
  EXPECT_TRUE(info.IsFolder());
  EXPECT_EQ(to.Contents("/dst/b.txt"), "b");
}

TEST_F(Faults, FileListedWithANegativeSizeFailsAloneAndTheOthersAreCopied) {
  // A size of -1 is a malformed listing: the file cannot be copied right, so
  // it is one failed row with its reason, and the walk and workers go on.
  for (int i = 0; i < 6; ++i) from.AddFile("/src/f" + std::to_string(i) + ".txt", "x");
  from.AddFile("/src/bad.txt", "bad");
  from.ListNegativeSize("/src/bad.txt");
  RunResult result = Run(Profile(1));
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.failed, 1u);
  EXPECT_FALSE(result.outcome.Success());
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(to.Exists("/dst/f" + std::to_string(i) + ".txt")) << i;
  EXPECT_FALSE(to.Exists("/dst/bad.txt"));
  EXPECT_EQ(ReportRows("Not copied : the storage listed a negative size"), 1);
  EXPECT_TRUE(log.Contains("/bad.txt : Not copied : the storage listed a negative size"));
}

// Files a storage lists at another length than it then sends (shorter or
// longer, small ones read before their upload and a large one streamed
// while it is uploaded) come down whole, at once, without a failed attempt;
// the history keeps the listed length, so a second run copies nothing.
TEST_F(Faults, FilesListedAtAnotherLengthComeDownWhole) {
  const std::string big = memstore::Control::GeneratedBytes(3 * 1024 * 1024 + 17, 9);
  from.AddFile("/src/short.txt", "hello world\n");
  from.ListSize("/src/short.txt", 8);
  from.AddFile("/src/long.txt", "abc");
  from.ListSize("/src/long.txt", 21);
  from.AddFile("/src/big.bin", big);
  from.ListSize("/src/big.bin", 2 * 1024 * 1024);
  from.AddFile("/src/as-listed.txt", "as listed");
  auto profile = Profile(2);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunResult result = Run(profile);
    ASSERT_EQ(result.run, 0);
    EXPECT_TRUE(result.outcome.Success()) << log.Text();
    EXPECT_EQ(result.outcome.failed, 0u);
    EXPECT_EQ(result.outcome.files, run == 1 ? 4u : 0u);
    EXPECT_EQ(ReportRows(""), 0);
    EXPECT_EQ(log.Count("We'll retry"), 0u);
    EXPECT_EQ(to.Contents("/dst/short.txt"), "hello world\n");
    EXPECT_EQ(to.Contents("/dst/long.txt"), "abc");
    EXPECT_TRUE(to.Contents("/dst/big.bin") == big);
    EXPECT_EQ(to.Contents("/dst/as-listed.txt"), "as listed");
  }
  _SYNCED_FILE row;
  ASSERT_TRUE(HistoryRow(*profile, "/src/short.txt", &row));
  EXPECT_EQ(row.length, 8u) << "the length the listing gives";
}

// A file whose length differs at every read (one still being written) never
// comes down cut: every attempt fails, the target keeps the whole file it
// had, the row names both lengths, and the history keeps nothing, so each
// later run tries it again and says so again.
TEST_F(Faults, AFileOfAnotherLengthAtEveryReadIsARowEveryRunNeverACutFile) {
  services.retryWaitMs = 10;
  from.AddFile("/src/log.txt", "0123456789");
  from.GrowOnRead("/src/log.txt");
  to.AddFile("/dst/log.txt", "the old whole file");
  auto profile = Profile();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const uint64_t reads = from.GetStats().reads;
    RunResult result = Run(profile);
    ASSERT_EQ(result.run, 0);
    EXPECT_EQ(result.outcome.failed, 1u);
    EXPECT_FALSE(result.outcome.Success());
    EXPECT_EQ(from.GetStats().reads - reads, 6u) << "two copies again at once, then four attempts";
    EXPECT_EQ(to.Contents("/dst/log.txt"), "the old whole file");
    ASSERT_EQ(ReportRows("Read failed : the file holds "), 1);
    const QString reason = report->Tree()->topLevelItem(0)->text(1);
    EXPECT_TRUE(reason.contains(QRegularExpression("holds \\d+ bytes, not the \\d+ asked for"))) << reason.toStdString();
    _SYNCED_FILE row;
    EXPECT_FALSE(HistoryRow(*profile, "/src/log.txt", &row));
  }
}

// A source that hands on more bytes than the length it was asked for (a
// plug-in that keeps no rule of whole-file reads) gives no copy: the target
// never gets the last byte, keeps its whole file, and the row says why.
TEST_F(Faults, ASourceSendingPastTheAskedLengthLeavesTheTargetsFileWhole) {
  services.retryWaitMs = 10;
  // One read before its upload, one streamed while it is uploaded.
  from.AddFile("/src/a.txt", "the new file");
  from.AddFile("/src/big.bin", std::string(300000, 's'));
  to.AddFile("/dst/a.txt", "the old whole file");
  to.AddFile("/dst/big.bin", "the old whole file");
  from.ReadExtra(4);
  RunResult result = Run(Profile());
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.failed, 2u);
  EXPECT_EQ(to.Contents("/dst/a.txt"), "the old whole file");
  EXPECT_EQ(to.Contents("/dst/big.bin"), "the old whole file");
  EXPECT_EQ(ReportRows("Read failed : the storage sent more than the 12 bytes asked for"), 1);
  EXPECT_EQ(ReportRows("Read failed : the storage sent more than the 300000 bytes asked for"), 1);
}

TEST_F(Faults, ItemsListedUnderOneNameAreOneFailedPathAndNoneIsCopied) {
  // A storage that tells items by id may list two of one name: copied, both
  // would land in one target file (and two history rows stand for one path).
  // Two files of one name are one failed file, two folders of one name one
  // problem; the rest of the folder is copied as usual.
  from.AddFile("/src/a.txt", "the first a");
  from.AddFile("/src/b.txt", "listed as a.txt too");
  from.AddFile("/src/c.txt", "alone");
  from.AddFile("/src/d/x.txt", "in d");
  from.AddFile("/src/e/y.txt", "in the folder listed as d");
  from.AddFile("/src/skip.tmp", "filtered");
  from.AddFile("/src/skip2.tmp", "filtered, listed as skip.tmp");
  from.ListAs("/src/b.txt", "a.txt");
  from.ListAs("/src/e", "d");
  from.ListAs("/src/skip2.tmp", "skip.tmp");
  auto profile = Profile(2);
  profile->settings.Set("filter", "*.tmp");
  for (const char *run : {"first run", "second run"}) {
    SCOPED_TRACE(run);
    RunResult result = Run(profile);
    ASSERT_EQ(result.run, 0);
    EXPECT_EQ(result.outcome.failed, 1u);
    EXPECT_EQ(result.outcome.problems, 1u);
    EXPECT_FALSE(result.outcome.Success());
    EXPECT_TRUE(log.Contains("/a.txt : Not copied : two items of this name")) << log.Text();
    EXPECT_TRUE(log.Contains("/d/ : Not copied : two items of this name")) << log.Text();
  }
  EXPECT_EQ(to.Contents("/dst/c.txt"), "alone");
  for (const char *absent : {"/dst/a.txt", "/dst/b.txt", "/dst/d", "/dst/e", "/dst/skip.tmp"})
    EXPECT_FALSE(to.Exists(absent)) << absent;
  EXPECT_EQ(ReportRows("Not copied : two items of this name"), 4) << "two rows a run";
  _SYNCED_FILE row;
  EXPECT_FALSE(HistoryRow(*profile, "/src/a.txt", &row));
  EXPECT_FALSE(HistoryRow(*profile, "/src/b.txt", &row));
  EXPECT_TRUE(HistoryRow(*profile, "/src/c.txt", &row));
}

TEST_F(Faults, SamePathsOnTwoStoragesOfOnePlugInAreNotTakenForTheTarget) {
  // The target root's id is a folder of the source's tree, but on another
  // store: it is an ordinary folder and is copied.
  from.AddFile("/src/dst/inner.txt", "inner");
  to.AddFolder("/src");
  to.AddFolder("/src/dst");
  RunResult result = RunEngine(
      MakeProfile(protocol.get(), protocol.get(),
                  "{\"name\":\"two\",\"from\":" + Side(from, "/src") + ",\"to\":" +
                      Side(to, "/src/dst") + "}"),
      window, services, report);
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.Success());
  EXPECT_EQ(to.Contents("/src/dst/dst/inner.txt"), "inner");
}

TEST_F(Faults, EverySixtiethStatusCallIsSentAndARefusalStopsTheRun) {
  from.Generate("/src", 1, 8ull << 20, 5, "slow", ".bin");
  from.ChunkSize(65536);
  from.DelayPerChunk(20);
  int calls = 0;
  // Two minutes of the window's one-second timer, in two bursts: the second
  // once the first document has arrived (a newer document replaces one that
  // still waits for the server).
  RunResult result = Run(Profile(), [&](Sync &sync) {
    if (sync.to_upload.load() == 0) return false;  // the scan has not counted the file yet
    if (calls < 60) {
      for (; calls < 60; ++calls) sync.ReportStatus();
      return false;
    }
    if (reporter.Documents().empty()) return false;
    for (; calls < 120; ++calls) sync.ReportStatus();
    return true;
  });
  ASSERT_EQ(result.run, 0);
  int syncing = 0;
  for (auto &doc : reporter.Documents()) {
    if (doc.find("\"status\":\"syncing\"") == std::string::npos) continue;
    ++syncing;
    EXPECT_NE(doc.find("\"to_upload\":1"), std::string::npos) << doc;
  }
  EXPECT_EQ(syncing, 2);
  EXPECT_GE(window.timeEvents, 120);

  // A server that refuses the report stops the run through "OnStopSync".
  from.Reset();
  from.AddFolder("/src");
  from.Generate("/src", 1, 8ull << 20, 6, "slow", ".bin");
  from.ChunkSize(65536);
  from.DelayPerChunk(20);
  reporter.refuse = true;
  calls = 0;
  RunResult refused = Run(Profile(), [&](Sync &sync) {
    for (; calls < 60; ++calls) sync.ReportStatus();
    return true;
  });
  EXPECT_EQ(window.stopCalls, 1);
  EXPECT_TRUE(refused.outcome.stopped);
}

TEST_F(Faults, ManyWorkersCopyManyFiles) {
  from.Generate("/src/a", 30, 1000, 11);
  from.Generate("/src/b/c", 30, 0, 12);
  RunResult result = Run(Profile(4));
  ASSERT_EQ(result.run, 0);
  EXPECT_TRUE(result.outcome.Success());
  EXPECT_EQ(result.outcome.files, 60u);
  EXPECT_EQ(to.Contents("/dst/a/file7.bin"), memstore::Control::GeneratedBytes(1000, 18));
  EXPECT_EQ(log.Count("We'll retry"), 0u) << log.Text();
}

}  // namespace
