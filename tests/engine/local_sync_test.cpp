// End to end through the real loader and the local-folder plug-in, between
// two temporary folders: what is copied, what is left alone, and what filters
// keep out.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>

#include "account/report/report.h"
#include "core/history/file_db.h"
#include "core/history/history_store.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

namespace {

// The same size and seed always give the same bytes; each byte is the low 8 bits of one Mersenne
// Twister draw.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto &c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// The report's rows, path to reason, once the queued rows have arrived.
std::map<std::string, std::string> RowsOf(Report &report) {
  // Report rows arrive as queued events, so they only reach the tree once pending events are
  // processed; if a path appears twice, the later row overwrites the earlier one.
  QCoreApplication::processEvents();
  std::map<std::string, std::string> rows;
  for (int i = 0; i < report.Tree()->topLevelItemCount(); ++i)
    rows[report.Tree()->topLevelItem(i)->text(0).toStdString()] =
        report.Tree()->topLevelItem(i)->text(1).toStdString();
  return rows;
}

class LocalSync : public ::testing::Test {
 protected:
  void SetUp() override {
    pebblefold = LoadPebblefold(registry, &log);
    // An ASSERT inside SetUp ends the test before its body runs, so no test runs without the
    // plug-in loaded.
    ASSERT_NE(pebblefold, nullptr) << "pebblefold not found in QF_BIN_DIR";
    services.log = &log;
    services.status = &reporter;
    // A test may reassign src or dst after this point, and Profile picks up the new value because
    // it reads the members each time it is called.
    src = dir / "src";
    dst = dir / "dst";
    MakeFolder(src);
    MakeFolder(dst);
  }

  std::shared_ptr<_SYNCOBJ> Profile(const std::string &filter = "", int threads = 1) {
    return ProfileOf(src, dst, filter, threads);
  }

  std::shared_ptr<_SYNCOBJ> ProfileOf(const std::string &from, const std::string &to,
                                      const std::string &filter = "", int threads = 1) {
    std::string settings = "{\"name\":\"local\",\"from\":" + SideJson("pebblefold", from) +
                           ",\"to\":" + SideJson("pebblefold", to) +
                           ",\"strategy\":{\"burst\":false,\"thread\":" + std::to_string(threads) +
                           "},\"time\":{\"type\":\"manual\"}";
    // An empty filter omits the "filter" key from the settings altogether.
    if (!filter.empty()) {
      JsonObject text;
      text.Set("f", filter);
      std::string encoded = text.ToString();  // {"f":"..."}\n
      // The filter is escaped as a JSON string by the library rather than by hand: skipping the 5
      // characters of {"f": and cutting at the last '}' leaves only the quoted value. For *.tmp
      // that is "*.tmp", and a newline inside a filter arrives as \n.
      settings += ",\"filter\":" + encoded.substr(5, encoded.rfind('}') - 5);
    }
    settings += "}";
    return MakeProfile(pebblefold, pebblefold, settings);
  }

  // The source and target trees hold the same entries, bytes and file times.
  void ExpectSameTree() {
    auto from = ReadTree(src);
    auto to = ReadTree(dst);
    // Equal sizes, together with every source key being found in the target, mean the two trees
    // hold the same set of paths, empty folders included.
    ASSERT_EQ(from.size(), to.size());
    for (auto &entry : from) {
      auto found = to.find(entry.first);
      ASSERT_NE(found, to.end()) << entry.first << " missing";
      EXPECT_EQ(found->second.folder, entry.second.folder) << entry.first;
      EXPECT_TRUE(found->second.bytes == entry.second.bytes) << entry.first << " differs";
      // Folder times are not compared, only file times.
      if (!entry.second.folder) {
        EXPECT_EQ(found->second.mtime, entry.second.mtime) << entry.first;
      }
    }
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  SyncServices services;
  TempDir dir;
  std::string src, dst;
  TestWindow window;
};

TEST_F(LocalSync, TreeCopiesByteForByteThenNothingThenTheChange) {
  // Each file gets its own fixed whole-second time, so ExpectSameTree can check that times were
  // carried over.
  WriteFile(src + "/top.txt", "top level", 1600000000);
  WriteFile(src + "/empty.dat", "", 1600000100);
  WriteFile(src + "/a/b/c/deep.txt", "three levels down", 1600000200);
  WriteFile(src + "/a/b/empty", "", 1600000300);
  // An empty folder holds no file, so it is not counted among the 8 files, but ExpectSameTree
  // still requires it to exist in the target.
  MakeFolder(src + "/a/empty-folder");
  // 20 MiB of seeded bytes, a size that is not a short string.
  WriteFile(src + "/big/twenty.bin", RandomBytes(20 * 1024 * 1024, 7), 1600000400);
  WriteFile(src + "/with space/file name.txt", "spaces", 1600000500);
  WriteFile(src + "/\xc3\xbc" "nicode/\xe6\x97\xa5\xe6\x9c\xac.txt", "unicode", 1600000600);
  WriteFile(src + "/.hidden/.dotfile", "leading dots", 1600000700);

  // Two threads are used here.
  auto profile = Profile("", 2);
  RunResult first = RunEngine(profile, window, services);
  ASSERT_EQ(first.run, 0);
  EXPECT_TRUE(first.outcome.Success());
  // The 8 files written above: top.txt, empty.dat, deep.txt, empty, twenty.bin, file name.txt, the
  // Unicode-named file and .dotfile.
  EXPECT_EQ(first.outcome.files, 8u);
  EXPECT_EQ(first.outcome.failed, 0u);
  EXPECT_EQ(first.toUpload, 8u);
  EXPECT_EQ(first.uploaded, 8u);
  EXPECT_TRUE(window.SawText("Scan completed. Syncing..."));
  EXPECT_TRUE(window.SawText("Sync completed"));
  // 16 is twice the 8 files copied.
  EXPECT_EQ(window.transferEnds, 16);
  ExpectSameTree();

  // Nothing changed: every file is skipped by its history row.
  RunResult second = RunEngine(profile, window, services);
  ASSERT_EQ(second.run, 0);
  EXPECT_EQ(second.outcome.files, 0u);
  // The window is shared across runs, so its recorded texts and counters keep accumulating and
  // later checks see every run.
  EXPECT_EQ(second.uploaded, second.toUpload);

  // A changed file (new bytes and time) is copied again, and only that one.
  WriteFile(src + "/a/b/c/deep.txt", "changed contents", 1700000000);
  RunResult third = RunEngine(profile, window, services);
  ASSERT_EQ(third.run, 0);
  EXPECT_EQ(third.outcome.files, 1u);
  ExpectSameTree();

  // The runs are in the history, the copied file among the third run's details.
  FileDB db(profile->guid.c_str());
  auto runs = db.GetSyncs();
  ASSERT_EQ(runs.size(), 3);
  bool found = false;
  for (auto &run : runs) {
    // Within this profile's history the third run has id 3, and only that run is checked.
    if (run.id != 3) continue;
    auto details = db.GetSyncDetails(run);
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0].filepath, "/a/b/c/deep.txt");
    found = true;
  }
  EXPECT_TRUE(found);
}

struct FilterCase {
  const char *filter;
  std::vector<std::string> copied;    // relative paths that must arrive
  std::vector<std::string> filtered;  // relative paths that must not
  // Each case's count of report rows can differ from the number of filtered paths, because a
  // filtered folder produces one row for everything below it.
  int reportRows;
};

class LocalFilter : public LocalSync, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(LocalFilter, FilteredEntriesStayBehindAndAreReported) {
  WriteFile(src + "/x.tmp", "x");
  WriteFile(src + "/keep.txt", "k");
  WriteFile(src + "/a/x.tmp", "ax");
  WriteFile(src + "/a/y.txt", "ay");
  WriteFile(src + "/a/b/z.tmp", "abz");
  WriteFile(src + "/cache/c.txt", "c");
  WriteFile(src + "/a/cache/d.txt", "d");
  const FilterCase &c = GetParam();
  Report *report = new Report();
  // The report's rows are checked below, after the events that deliver them have been processed.
  RunResult result = RunEngine(Profile(c.filter), window, services, report);
  ASSERT_EQ(result.run, 0);
  QCoreApplication::processEvents();
  for (auto &path : c.copied) EXPECT_EQ(ReadFile(dst + "/" + path), ReadFile(src + "/" + path)) << path;
  // -1 from ModTime means the path does not exist in the target.
  for (auto &path : c.filtered) EXPECT_EQ(ModTime(dst + "/" + path), -1) << path << " was copied";
  EXPECT_EQ(report->Tree()->topLevelItemCount(), c.reportRows);
  delete report;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, LocalFilter,
    ::testing::Values(
        FilterCase{"*.tmp", {"keep.txt", "a/y.txt", "cache/c.txt"}, {"x.tmp", "a/x.tmp", "a/b/z.tmp"}, 3},
        FilterCase{"/a/*.tmp", {"x.tmp", "a/y.txt", "a/b/z.tmp"}, {"a/x.tmp"}, 1},
        FilterCase{"cache/", {"keep.txt", "a/y.txt", "a/x.tmp"}, {"cache", "a/cache"}, 2},
        FilterCase{"*/", {"keep.txt", "x.tmp"}, {"a", "cache"}, 2},
        FilterCase{"*.none\n\n*.tmp", {"keep.txt"}, {"x.tmp"}, 3}));

TEST_F(LocalSync, MissingTargetRootAsksAndEndsTheRun) {
  WriteFile(src + "/f.txt", "f");
  // This replaces dst after SetUp created the real folder, so the profile points at a folder that
  // does not exist.
  dst = dir / "not-there";
  RunResult result = RunEngine(Profile(), window, services);
  // The run result is 1 here, unlike the 0 of every completed run.
  EXPECT_EQ(result.run, 1);
  EXPECT_FALSE(result.outcome.Success());
  // Prepared twice (once more after the hand-off), asked twice.
  ASSERT_EQ(window.boxes.size(), 2u);
  EXPECT_EQ(window.boxes[0], "Target folder is not found");
  EXPECT_EQ(window.reauthAsks, 1);
  EXPECT_FALSE(window.SawText("Scan completed. Syncing..."));
  EXPECT_FALSE(window.SawText("Sync stopped"));
}

TEST_F(LocalSync, EditWithinTheSameSecondIsCopiedAndTimesKeepTheirMilliseconds) {
  const std::string file = src + "/same-second.txt";
  WriteFile(file, "version 1");
  // The access and modification times, in that order, both set to 100 ms past the whole second.
  const timespec first[2] = {{1600000000, 100000000}, {1600000000, 100000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), first, 0), 0);
  auto profile = Profile();
  ASSERT_EQ(RunEngine(profile, window, services).outcome.files, 1u);
  struct stat st {};
  ASSERT_EQ(stat((dst + "/same-second.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  // The target's time keeps the milliseconds: 100000000 ns divided by 1000000 gives 100.
  EXPECT_EQ(st.st_mtim.tv_nsec / 1000000, 100);

  // Same size, same second, other bytes.
  WriteFile(file, "version 2");
  const timespec second[2] = {{1600000000, 600000000}, {1600000000, 600000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), second, 0), 0);
  RunResult result = RunEngine(profile, window, services);
  EXPECT_EQ(result.outcome.files, 1u);
  EXPECT_EQ(ReadFile(dst + "/same-second.txt"), "version 2");
  // Once the edit is copied, the next run finds nothing to do.
  EXPECT_EQ(RunEngine(profile, window, services).outcome.files, 0u);
}

TEST_F(LocalSync, HistoryThatCannotBeWrittenMakesTheRunAFailure) {
  for (int i = 0; i < 5; ++i) WriteFile(src + "/f" + std::to_string(i), "x");
  auto profile = Profile();
  // The table name is looked up before the run, so the trigger targets the table this profile's
  // rows go into.
  const QString table = FileDB(profile->guid.c_str()).Table();
  auto refuseInserts = [&](bool on) {
    {
      // A separate connection name keeps this connection out of the way of any connection the
      // engine opens itself.
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "refuse");
      db.setDatabaseName(history::DatabaseFile());
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      // The trigger aborts every insert into the table, so no history row can be written during
      // the run while the file copies themselves still succeed.
      ASSERT_TRUE(q.exec(on ? "CREATE TRIGGER refuse BEFORE INSERT ON " + table +
                                  " BEGIN SELECT RAISE(ABORT, 'damaged'); END"
                            : QStringLiteral("DROP TRIGGER refuse")));
    }
    QSqlDatabase::removeDatabase("refuse");
  };
  refuseInserts(true);
  RunResult result = RunEngine(profile, window, services);
  // The trigger is dropped before anything is asserted, so a failing check cannot leave inserts
  // blocked for the run that follows.
  refuseInserts(false);
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.files, 5u);
  EXPECT_EQ(result.outcome.failed, 0u);
  // A history write that fails is counted as a problem rather than a failed file.
  EXPECT_GE(result.outcome.problems, 1u);
  EXPECT_FALSE(result.outcome.Success());
  // Without their rows the files are copied again, and that run succeeds.
  RunResult again = RunEngine(profile, window, services);
  EXPECT_EQ(again.outcome.files, 5u);
  EXPECT_TRUE(again.outcome.Success());
}

TEST_F(LocalSync, TargetInsideTheSourceIsLeftOutAndNeverNested) {
  WriteFile(src + "/a.txt", "a", 1600000000);
  WriteFile(src + "/sub/b.txt", "b", 1600000100);
  MakeFolder(src + "/backup");
  // The same folder spelt another way: a doubled slash, a "." and a final slash.
  const std::string target = src + "//./backup/";
  auto profile = ProfileOf(src, target, "", 2);
  Report *report = new Report();
  // Both runs share one report, so the rows from both runs add up in it.
  for (int run = 0; run < 2; ++run) {
    RunResult result = RunEngine(profile, window, services, report);
    ASSERT_EQ(result.run, 0);
    EXPECT_TRUE(result.outcome.Success()) << "run " << run;
  }
  EXPECT_EQ(ReadFile(src + "/backup/a.txt"), "a");
  EXPECT_EQ(ReadFile(src + "/backup/sub/b.txt"), "b");
  // If backup had been treated as a source folder, the first run would have produced
  // backup/backup.
  EXPECT_EQ(ModTime(src + "/backup/backup"), -1) << "the target was copied into itself";
  EXPECT_TRUE(log.Contains("is the target folder: left out"));
  QCoreApplication::processEvents();
  int rows = 0;
  for (int i = 0; i < report->Tree()->topLevelItemCount(); ++i)
    if (report->Tree()->topLevelItem(i)->text(1).startsWith("Left out")) ++rows;
  // The backup folder produces one "Left out" row in each of the two runs.
  EXPECT_EQ(rows, 2);  // one per run
  delete report;
}

TEST_F(LocalSync, TargetEqualToTheSourceCopiesNothingAndSaysSo) {
  WriteFile(src + "/a.txt", "a");
  // A trailing slash is the only difference from the source path.
  RunResult result = RunEngine(ProfileOf(src, src + "/"), window, services);
  ASSERT_EQ(result.run, 0);
  EXPECT_EQ(result.outcome.files, 0u);
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_TRUE(window.SawText("Nothing copied : the source and the target are the same folder"));
  // The source still holds only a.txt, so nothing was written into it.
  EXPECT_EQ(ReadTree(src).size(), 1u);
}

TEST_F(LocalSync, FolderThatCannotBeMadeFailsItsOwnFilesOnly) {
  // Where source folders go, the target holds a file, a link to a folder and
  // a FIFO: those folders' files fail with a reason, the rest is copied.
  WriteFile(src + "/photos/a.jpg", "a");
  WriteFile(src + "/music/deep/b.mp3", "b");
  WriteFile(src + "/fifo/c.txt", "c");
  WriteFile(src + "/other/d.txt", "d");
  WriteFile(src + "/top.txt", "t");
  // A plain file named photos, so the photos folder cannot be created in the target.
  WriteFile(dst + "/photos", "a file, not a folder");
  MakeFolder(dir / "elsewhere");
  // A link named music that points to a real folder elsewhere; the check further down shows
  // nothing was created through it.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dst + "/music").c_str()), 0);
  ASSERT_EQ(mkfifo((dst + "/fifo").c_str(), 0600), 0);
  // A short retry wait keeps the failing folders from slowing the test down.
  services.retryWaitMs = 10;
  Report *report = new Report();
  RunResult result = RunEngine(Profile(), window, services, report);
  ASSERT_EQ(result.run, 0);
  EXPECT_FALSE(result.outcome.Success());
  // One failure for each file under the three blocked folders: a.jpg, b.mp3 and c.txt.
  EXPECT_EQ(result.outcome.failed, 3u);
  EXPECT_EQ(ReadFile(dst + "/other/d.txt"), "d");
  EXPECT_EQ(ReadFile(dst + "/top.txt"), "t");
  // The file that blocked the folder is left with its contents unchanged.
  EXPECT_EQ(ReadFile(dst + "/photos"), "a file, not a folder");
  // Nothing was created under the link's destination, so the link was not followed.
  EXPECT_EQ(ModTime(dir / "elsewhere/deep"), -1);
  std::map<std::string, std::string> rows = RowsOf(*report);
  ASSERT_EQ(rows.count("/photos/a.jpg"), 1u);
  EXPECT_EQ(rows["/photos/a.jpg"], "Folder cannot be created : a file of that name exists");
  ASSERT_EQ(rows.count("/music/deep/b.mp3"), 1u);
  ASSERT_EQ(rows.count("/fifo/c.txt"), 1u);
  // The FIFO's reason is only checked for the system's error text, not matched in full.
  EXPECT_NE(rows["/fifo/c.txt"].find("File exists"), std::string::npos) << rows["/fifo/c.txt"];
  delete report;
}

TEST_F(LocalSync, NamesThatAreNotUtf8AreFailedRowsWithTheirBytesEscaped) {
  // Each such entry is one row with its path escaped; a folder is one row for
  // everything below it. The rest is copied, the run is not a success, and
  // the counters say what happened.
  WriteFile(src + "/good.txt", "good");
  // 0xFF and 0xFE can never appear in UTF-8, so this name is not valid UTF-8.
  WriteFile(src + "/bad\xff\xfe", "bad");
  // é written as the single Latin-1 byte 0xE9, which on its own is not valid UTF-8.
  WriteFile(src + "/caf\xe9.txt", "latin-1");
  // Every file under this folder is covered by the folder's single row.
  WriteFile(src + "/dir\xff/one.txt", "1");
  WriteFile(src + "/dir\xff/two.txt", "2");
  WriteFile(src + "/dir\xff/sub/three.txt", "3");
  // 0xC3 starts a two-byte sequence, but '(' cannot continue it, so the sequence is cut short.
  WriteFile(src + "/ok/in\xc3(.txt", "cut sequence");
  WriteFile(src + "/ok/fine.txt", "fine");
  WriteFile(src + "/ok/skip.tmp", "filtered");
  auto profile = Profile("*.tmp");
  Report *report = new Report();
  RunResult result = RunEngine(profile, window, services, report);
  ASSERT_EQ(result.run, 0);
  EXPECT_FALSE(result.outcome.Success());
  EXPECT_EQ(result.outcome.copied, 2u);
  // good.txt and ok/fine.txt are 4 bytes each, 8 in total.
  EXPECT_EQ(result.outcome.copiedLength, 8u);
  EXPECT_EQ(result.outcome.failed, 3u);
  EXPECT_EQ(result.outcome.problems, 1u);
  EXPECT_EQ(result.outcome.filtered, 1u);
  std::map<std::string, std::string> rows = RowsOf(*report);
  const std::string reason = "Not copied : the name is not valid UTF-8";
  // Invalid bytes appear as \x escapes in the row paths, and the folder's path ends in "/".
  EXPECT_EQ(rows, (std::map<std::string, std::string>{{"/bad\\xff\\xfe", reason},
                                                      {"/caf\\xe9.txt", reason},
                                                      {"/dir\\xff/", reason},
                                                      {"/ok/in\\xc3(.txt", reason},
                                                      {"/ok/skip.tmp", "Filtered by *.tmp"}}));
  EXPECT_TRUE(log.Contains("[QUILLFERN ] /caf\\xe9.txt : " + reason));
  // The target holds exactly good.txt, the ok folder and ok/fine.txt.
  EXPECT_EQ(ReadTree(dst).size(), 3u);  // good.txt, ok/, ok/fine.txt
  EXPECT_EQ(ReadFile(dst + "/ok/fine.txt"), "fine");

  // They stay failed run after run; what was copied is not copied again.
  RunResult again = RunEngine(profile, window, services);
  EXPECT_EQ(again.outcome.copied, 0u);
  EXPECT_EQ(again.outcome.failed, 3u);
  EXPECT_FALSE(again.outcome.Success());
  delete report;
}

}  // namespace
