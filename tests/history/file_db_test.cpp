// The history database: names, runs, files, totals, removal, threads, files on disk.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/aerror.h"
#include "core/history/file_states.h"
#include "core/history/history_batch.h"
#include "tests/history/history_fixture.h"

namespace {

const char *kGuid = "{0A1b2C3d-4E5f-6789-aBcD-0123456789eF}";
const char *kOther = "{11111111-2222-3333-4444-555555555555}";

_SYNCED_FILE Row(const QString &id, uint64_t length, const QString &mod = "2024-01-02T03:04:05Z") {
  _SYNCED_FILE f;
  f.id = id;
  f.length = length;
  f.moddate = mod;
  f.lastsync = "2024-02-03T04:05:06Z";
  return f;
}

// The run tables as versions before run ends were kept made them.
void MakeOlderRunTables(RawDb &db) {
  db.Exec("CREATE TABLE sync (id unsigned big int, syncid varchar(256), syncbegin datetime, "
          "syncend datetime, PRIMARY KEY(id, syncid))");
  db.Exec("CREATE TABLE syncdetail (id unsigned big int, syncid varchar(256), filepath text, "
          "length unsigned big int, synced datetime, PRIMARY KEY(id, syncid, filepath))");
}

}  // namespace

TEST_F(HistoryTest, OneProfileHasOneSpellingForItsTableAndItsRuns) {
  const char *spellings[] = {kGuid, "{0a1b2c3d-4e5f-6789-abcd-0123456789ef}",
                             "0A1B2C3D4E5F6789ABCD0123456789EF", "0a1b2c3d-4e5f-6789-abcd-0123456789ef"};
  uint64_t run = 0;
  for (const char *spelling : spellings) {
    SCOPED_TRACE(spelling);
    FileDB db(spelling);
    EXPECT_EQ(db.Table(), "qf_0a1b2c3d4e5f6789abcd0123456789ef");
    EXPECT_EQ(db.Guid(), "0a1b2c3d4e5f6789abcd0123456789ef");
    EXPECT_EQ(db.GetNextSyncId(), ++run);  // every spelling counts the same runs
    db.BeginSync(run);
  }
  FileDB db(kGuid);
  EXPECT_EQ(db.GetSyncs().size(), 4);
  EXPECT_EQ(db.GetSyncs().value(0).syncid, "0a1b2c3d4e5f6789abcd0123456789ef");
  RawDb raw(history::DatabaseFile());
  EXPECT_TRUE(raw.Tables().contains("qf_0a1b2c3d4e5f6789abcd0123456789ef"));
}

TEST_F(HistoryTest, RunsWrittenUnderOtherSpellingsAreMovedOnceAndNumberedInOrder) {
  QDir().mkpath(DataDir());
  {
    // As older versions left it: the table shared (SQLite names ignore case),
    // the runs under each spelling numbered apart.
    RawDb old(DataDir() + "/Quillfern.dat");
    MakeOlderRunTables(old);
    old.Exec("CREATE TABLE qf_0A1b2C3d4E5f6789aBcD0123456789eF (id varchar(256) PRIMARY KEY, "
             "length unsigned bit int, moddate datetime, lastsync datetime)");
    old.Exec("INSERT INTO qf_0A1b2C3d4E5f6789aBcD0123456789eF VALUES ('/a', 1, 'm', 'l')");
    old.Exec("INSERT INTO sync VALUES (1, '{0A1b2C3d-4E5f-6789-aBcD-0123456789eF}', "
             "'2024-01-01 10:00:00', '2024-01-01 10:01:00')");
    old.Exec("INSERT INTO sync VALUES (2, '{0A1b2C3d-4E5f-6789-aBcD-0123456789eF}', "
             "'2024-01-03 10:00:00', '2024-01-03 10:01:00')");
    old.Exec("INSERT INTO sync VALUES (1, '{0a1b2c3d-4e5f-6789-abcd-0123456789ef}', "
             "'2024-01-02 10:00:00', '2024-01-02 10:01:00')");
    old.Exec("INSERT INTO syncdetail VALUES (1, '{0A1b2C3d-4E5f-6789-aBcD-0123456789eF}', '/one', 1, "
             "'2024-01-01 10:00:30')");
    old.Exec("INSERT INTO syncdetail VALUES (1, '{0a1b2c3d-4e5f-6789-abcd-0123456789ef}', '/two', 2, "
             "'2024-01-02 10:00:30')");
    old.Exec("INSERT INTO syncdetail VALUES (2, '{0A1b2C3d-4E5f-6789-aBcD-0123456789eF}', '/three', 3, "
             "'2024-01-03 10:00:30')");
    old.Exec("INSERT INTO sync VALUES (1, '" + QString(kOther) + "', '2024-01-05 10:00:00', NULL)");
    old.Exec("PRAGMA user_version = 1");
  }
  FileDB db(kGuid);
  EXPECT_EQ(db.GetNextSyncId(), 4u);
  const QList<_SYNCRUN> runs = db.GetSyncs();
  ASSERT_EQ(runs.size(), 3);
  const char *files[] = {"/three", "/two", "/one"};  // newest first
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].id, static_cast<uint64_t>(3 - i));
    EXPECT_EQ(runs[i].syncid, "0a1b2c3d4e5f6789abcd0123456789ef");
    EXPECT_EQ(runs[i].end.state, RUN_UNRECORDED);  // written before ends were kept
    EXPECT_FALSE(runs[i].syncend.isEmpty());
    const QList<_SYNCDETAIL> details = db.GetSyncDetails(runs[i]);
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0].filepath, files[i]);
  }
  _SYNCED_FILE row;
  row.id = "/a";
  EXPECT_TRUE(db.GetFile(row));  // the file table is the same one
  EXPECT_EQ(FileDB(kOther).GetSyncs().value(0).syncid, "11111111222233334444555555555555");
  EXPECT_TRUE(log.Contains("[SQLITE    ] Runs of 0a1b2c3d4e5f6789abcd0123456789ef moved"));
}

// The details are searched for other spellings along their key, run by run:
// a spelling only the details hold is found under a null run number, before
// and after the one spelling within a run and in the last run, and nothing
// else moves.
TEST_F(HistoryTest, SpellingsOnlyTheDetailsHoldAreFoundAlongTheirKey) {
  QDir().mkpath(DataDir());
  const QString one = "0a1b2c3d4e5f6789abcd0123456789ef";
  {
    RawDb old(DataDir() + "/Quillfern.dat");
    MakeOlderRunTables(old);
    old.Exec("INSERT INTO sync VALUES (1, '" + one + "', '2024-01-01 10:00:00', '2024-01-01 10:01:00')");
    for (int i = 0; i < 50; ++i)
      old.Exec(QString("INSERT INTO syncdetail VALUES (1, '%1', '/f%2', 1, '2024-01-01 10:00:30')")
                   .arg(one)
                   .arg(i));
    old.Exec("INSERT INTO syncdetail VALUES (NULL, '{0A1B2C3D-4E5F-6789-ABCD-0123456789EF}', "
             "'/null', 1, '2024-01-01 10:00:30')");
    old.Exec("INSERT INTO syncdetail VALUES (1, '0A1B2C3D4E5F6789ABCD0123456789EF', '/upper', 1, "
             "'2024-01-01 10:00:30')");
    // In run 1 too, but after the one spelling in the key's order ("{" > "0").
    old.Exec("INSERT INTO syncdetail VALUES (1, '{0a1b2c3d-4e5f-6789-abcd-0123456789EF}', '/braced', 1, "
             "'2024-01-01 10:00:30')");
    old.Exec("INSERT INTO syncdetail VALUES (7, '{0a1b2c3d-4e5f-6789-abcd-0123456789ef}', '/last', 1, "
             "'2024-01-01 10:00:30')");
    old.Exec("INSERT INTO syncdetail VALUES (8, 'not a profile', '/other', 1, '2024-01-01 10:00:30')");
    old.Exec("PRAGMA user_version = 1");
  }
  FileDB db(kGuid);
  RawDb raw(history::DatabaseFile());
  EXPECT_EQ(raw.Column("SELECT DISTINCT syncid FROM syncdetail ORDER BY syncid"),
            QStringList({one, "not a profile"}));
  EXPECT_EQ(raw.Column("SELECT count(*) FROM syncdetail WHERE syncid = '" + one + "'"),
            QStringList("54"));
  EXPECT_EQ(raw.Column("SELECT count(DISTINCT id) FROM syncdetail WHERE syncid = '" + one + "'"),
            QStringList("5"));  // run 1, then a number past it for each run-less spelling
}

TEST_F(HistoryTest, RefusesAnIdentifierThatIsNotAUuid) {
  { FileDB db(""); }
  RawDb raw(history::DatabaseFile());
  const QStringList before = raw.Tables();
  for (const char *bad : {"{00000000-0000-0000-0000-000000000000}; DROP TABLE sync; --",
                          "x (id text); DROP TABLE sync; --",
                          "{0000000-0000-0000-0000-000000000000}",    // 31 digits
                          "{00000000-0000-0000-0000-0000000000000}",  // 33 digits
                          "{g0000000-0000-0000-0000-000000000000}",
                          "{00000000 0000-0000-0000-000000000000}"}) {
    SCOPED_TRACE(bad);
    try {
      FileDB db(bad);
      ADD_FAILURE() << "accepted";
    } catch (AERROR e) {
      EXPECT_EQ(e, INVALID_PARAMETER);
    }
  }
  EXPECT_EQ(raw.Tables(), before);
  EXPECT_TRUE(log.Contains("[SQLITE    ] Refused"));
}

TEST_F(HistoryTest, RunNumbersCountPerProfile) {
  FileDB db(kGuid);
  FileDB other(kOther);
  EXPECT_EQ(db.GetNextSyncId(), 1u);
  for (uint64_t id = 1; id <= 3; ++id) {
    ASSERT_EQ(db.GetNextSyncId(), id);
    db.BeginSync(id);
  }
  for (uint64_t id = 1; id <= 7; ++id) other.BeginSync(id);
  EXPECT_EQ(db.GetNextSyncId(), 4u);
  EXPECT_EQ(other.GetNextSyncId(), 8u);
  db.EndSync(2);
  const QList<_SYNCRUN> runs = db.GetSyncs();
  ASSERT_EQ(runs.size(), 3);
  for (const _SYNCRUN &r : runs) {
    EXPECT_EQ(r.syncid, "0a1b2c3d4e5f6789abcd0123456789ef");
    EXPECT_FALSE(r.syncbegin.isEmpty());
    EXPECT_EQ(r.syncend.isEmpty(), r.id != 2) << r.id;
  }
  EXPECT_EQ(db.GetAllSyncs().size(), 10);
}

TEST_F(HistoryTest, HowARunEndedIsKeptAndOlderRunsReadAsUnrecorded) {
  QDir().mkpath(DataDir());
  {
    RawDb old(DataDir() + "/Quillfern.dat");
    MakeOlderRunTables(old);
    old.Exec("INSERT INTO sync VALUES (1, '0a1b2c3d4e5f6789abcd0123456789ef', '2024-01-01 10:00:00', "
             "'2024-01-01 10:01:00')");
    old.Exec("INSERT INTO sync VALUES (2, '0a1b2c3d4e5f6789abcd0123456789ef', '2024-01-02 10:00:00', NULL)");
    old.Exec("PRAGMA user_version = 1");
  }
  struct Case {
    _RUNEND end;
  } cases[] = {{{RUN_SUCCEEDED, 0, 0}}, {{RUN_FAILED, 3, 0}}, {{RUN_FAILED, 0, 2}}, {{RUN_STOPPED, 7, 1}}};
  {
    FileDB db(kGuid);
    for (const Case &c : cases) {
      const uint64_t id = db.GetNextSyncId();
      db.BeginSync(id);
      db.EndSync(id, c.end);
    }
  }
  // An older program names its columns: its rows still go in, and read as unrecorded.
  RawDb(history::DatabaseFile())
      .Exec("INSERT INTO sync (id, syncid, syncbegin, syncend) VALUES (9, "
            "'0a1b2c3d4e5f6789abcd0123456789ef', '2024-01-03 10:00:00', '2024-01-03 10:01:00')");
  FileDB db(kGuid);
  QList<_SYNCRUN> runs = db.GetSyncs();
  ASSERT_EQ(runs.size(), 7);
  std::sort(runs.begin(), runs.end(), [](const _SYNCRUN &a, const _SYNCRUN &b) { return a.id < b.id; });
  EXPECT_EQ(runs[0].end.state, RUN_UNRECORDED);
  EXPECT_EQ(runs[1].end.state, RUN_UNRECORDED);
  EXPECT_TRUE(runs[1].syncend.isEmpty());
  EXPECT_EQ(runs[6].end.state, RUN_UNRECORDED);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i + 2].end.state, cases[i].end.state);
    EXPECT_EQ(runs[i + 2].end.notSynced, cases[i].end.notSynced);
    EXPECT_EQ(runs[i + 2].end.problems, cases[i].end.problems);
    EXPECT_FALSE(runs[i + 2].syncend.isEmpty());
  }
  // A run begun and not ended has no end yet.
  db.BeginSync(10);
  for (const _SYNCRUN &run : db.GetSyncs())
    if (run.id == 10) EXPECT_EQ(run.end.state, RUN_UNRECORDED);
}

TEST_F(HistoryTest, FilesAndTotals) {
  FileDB db(kGuid);
  uint64_t count = 99, length = 99;
  db.GetTotals(count, length);  // the SQL sum of no rows is null
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(length, 0u);

  _SYNCED_FILE missing = Row("/nope", 5, "keep");
  EXPECT_FALSE(db.GetFile(missing));
  EXPECT_EQ(missing.moddate, "keep");
  EXPECT_EQ(missing.length, 5u);
  EXPECT_FALSE(log.Contains("[SQLITE    ]"));  // a missing row is no error

  const uint64_t big = (uint64_t{1} << 40) + 3;
  EXPECT_TRUE(db.AddFile(Row("/a", 10)));
  EXPECT_TRUE(db.AddFile(Row("/b'; DROP TABLE sync; --", big)));
  EXPECT_FALSE(db.AddFile(Row("/a", 11)));  // the row exists
  EXPECT_TRUE(log.Contains("[SQLITE    ] ["));
  EXPECT_TRUE(db.UpdateFile(Row("/a", 12, "2025-05-05T05:05:05.123Z")));

  _SYNCED_FILE got;
  got.id = "/a";
  ASSERT_TRUE(db.GetFile(got));
  EXPECT_EQ(got.length, 12u);
  EXPECT_EQ(got.moddate, "2025-05-05T05:05:05.123Z");
  EXPECT_EQ(got.lastsync, "2024-02-03T04:05:06Z");

  db.GetTotals(count, length);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(length, big + 12);

  EXPECT_TRUE(db.DeleteFile("/a"));
  db.GetTotals(count, length);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(db.GetNextSyncId(), 1u);  // the sync table survived the odd name
}

TEST_F(HistoryTest, GetFilesReadsTheWholeTableKeyedById) {
  FileDB db(kGuid);
  QHash<QString, _SYNCED_FILE> rows;
  rows.insert("stale", Row("stale", 1));
  EXPECT_TRUE(db.GetFiles(rows));  // an empty table is no failure
  EXPECT_TRUE(rows.isEmpty());

  const uint64_t big = (uint64_t{1} << 40) + 3;
  for (int i = 0; i < 2500; ++i) ASSERT_TRUE(db.AddFile(Row(QString("/d/f%1").arg(i), i)));
  ASSERT_TRUE(db.AddFile(Row("/b'; DROP TABLE sync; --", big)));
  _SYNCED_FILE never = Row("/never", 0, "");
  never.lastsync.clear();
  ASSERT_TRUE(db.AddFile(never));
  FileDB other(kOther);
  ASSERT_TRUE(other.AddFile(Row("/other", 7)));

  ASSERT_TRUE(db.GetFiles(rows));
  ASSERT_EQ(rows.size(), 2502);
  EXPECT_EQ(rows.value("/d/f1234").length, 1234u);
  EXPECT_EQ(rows.value("/d/f1234").moddate, "2024-01-02T03:04:05Z");
  EXPECT_EQ(rows.value("/d/f1234").lastsync, "2024-02-03T04:05:06Z");
  EXPECT_EQ(rows.value("/b'; DROP TABLE sync; --").length, big);
  EXPECT_TRUE(rows.value("/never").lastsync.isEmpty());
  EXPECT_FALSE(rows.contains("/other"));  // another profile's table
  // Every row matches what GetFile answers for it.
  for (const QString &id : {QString("/d/f0"), QString("/d/f2499"), QString("/never")}) {
    _SYNCED_FILE one;
    one.id = id;
    ASSERT_TRUE(db.GetFile(one));
    EXPECT_EQ(one.length, rows.value(id).length);
    EXPECT_EQ(one.moddate, rows.value(id).moddate);
    EXPECT_EQ(one.lastsync, rows.value(id).lastsync);
  }

  FileDB program("");
  rows.insert("x", Row("x", 1));
  EXPECT_FALSE(program.GetFiles(rows));  // no file table
  EXPECT_TRUE(rows.isEmpty());
  EXPECT_FALSE(log.Contains("[SQLITE    ] [")) << log.Text();  // no failed statement

  db.DropProfile();  // the table is gone: a logged failure, no rows
  rows.insert("x", Row("x", 1));
  EXPECT_FALSE(db.GetFiles(rows));
  EXPECT_TRUE(rows.isEmpty());
  EXPECT_TRUE(log.Contains("[SQLITE    ] ["));
}

// The run's compact read answers for every row exactly as GetFiles does.
TEST_F(HistoryTest, GetFileStatesReadsEveryRowAsGetFilesDoes) {
  FileDB db(kGuid);
  FileStates states;
  EXPECT_TRUE(db.GetFileStates(states));  // an empty table is no failure
  EXPECT_EQ(states.size(), 0u);

  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(db.AddFile(Row(QString("/d%1/f%2").arg(i % 7).arg(i), i)));
  // The largest length a listing holds, names beyond ASCII, a row never
  // copied (no "lastsync" at all) and one whose "lastsync" is empty.
  ASSERT_TRUE(db.AddFile(Row("/huge", uint64_t{INT64_MAX})));
  ASSERT_TRUE(db.AddFile(Row(QString::fromUtf8("/n\xc3\xa4me/\xe6\x96\x87\xe4\xbb\xb6"), 5,
                             QString::fromUtf8("2024-01-02T03:04:05.678Z"))));
  _SYNCED_FILE never = Row("/never", 0, "");
  never.lastsync = QString();
  ASSERT_TRUE(db.AddFile(never));
  _SYNCED_FILE blank = Row("/blank", 3);
  blank.lastsync = QString("");
  ASSERT_TRUE(db.AddFile(blank));
  FileDB other(kOther);
  ASSERT_TRUE(other.AddFile(Row("/other", 7)));

  QHash<QString, _SYNCED_FILE> rows;
  ASSERT_TRUE(db.GetFiles(rows));
  ASSERT_TRUE(db.GetFileStates(states));
  ASSERT_EQ(states.size(), static_cast<size_t>(rows.size()));
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    FileStates::Row row;
    ASSERT_TRUE(states.Take(it.key().toStdString(), &row));
    EXPECT_EQ(row.length, it.value().length);
    EXPECT_EQ(std::string(row.moddate), it.value().moddate.toStdString());
    EXPECT_EQ(row.copied, !it.value().lastsync.isEmpty());
  }
  EXPECT_EQ(states.size(), 0u);
  EXPECT_FALSE(states.Take("/other", nullptr));  // another profile's table

  FileDB program("");
  EXPECT_FALSE(program.GetFileStates(states));  // no file table
  db.DropProfile();  // the table is gone: a logged failure, no rows
  EXPECT_FALSE(db.GetFileStates(states));
  EXPECT_EQ(states.size(), 0u);
  EXPECT_TRUE(log.Contains("[SQLITE    ]"));
}

// The table itself: rows past its first estimate, a later row of an id
// replacing the earlier one, and each row found once.
TEST(FileStatesTable, FindsEachRowOnceWhateverItsSizeEstimate) {
  for (size_t estimate : {size_t{0}, size_t{10}, size_t{5000}}) {
    SCOPED_TRACE(estimate);
    FileStates states;
    states.Reset(estimate, estimate * 8);
    for (int i = 0; i < 5000; ++i)
      states.Add("/f" + std::to_string(i), i, "t" + std::to_string(i), i % 2 == 0);
    states.Add("/f7", 70, "later", true);  // replaces the first row of /f7
    states.Add(std::string("/nul\0inside", 11), 1, "", false);
    EXPECT_EQ(states.size(), 5001u);
    FileStates::Row row;
    for (int i : {0, 1, 4999}) {
      ASSERT_TRUE(states.Take("/f" + std::to_string(i), &row));
      EXPECT_EQ(row.length, static_cast<uint64_t>(i));
      EXPECT_EQ(std::string(row.moddate), "t" + std::to_string(i));
      EXPECT_EQ(row.copied, i % 2 == 0);
      EXPECT_FALSE(states.Take("/f" + std::to_string(i), &row));  // found once
    }
    ASSERT_TRUE(states.Take("/f7", &row));
    EXPECT_EQ(row.length, 70u);
    EXPECT_EQ(std::string(row.moddate), "later");
    EXPECT_FALSE(states.Take("/nul", &row));  // the whole id, NUL and all
    EXPECT_TRUE(states.Take(std::string("/nul\0inside", 11), &row));
    EXPECT_FALSE(states.Take("/f5000", &row));
    EXPECT_FALSE(states.Take("", &row));
    EXPECT_EQ(states.size(), 5001u - 5u);
  }
}

TEST_F(HistoryTest, DropProfileKeepsTheRunRows) {
  FileDB db(kGuid);
  FileDB other(kOther);
  db.BeginSync(1);
  db.AddSyncDetail(1, "/x/one", 1);
  db.AddSyncDetail(1, "/x/two", 2);
  other.BeginSync(1);
  other.AddSyncDetail(1, "/y", 3);
  ASSERT_TRUE(db.AddFile(Row("/one", 1)));

  _SYNCRUN run = db.GetSyncs().value(0);
  const QList<_SYNCDETAIL> details = db.GetSyncDetails(run);
  ASSERT_EQ(details.size(), 2);
  EXPECT_EQ(details[0].length + details[1].length, 3u);

  db.DropProfile();
  RawDb raw(history::DatabaseFile());
  EXPECT_FALSE(raw.Tables().contains(db.Table()));
  EXPECT_TRUE(db.GetSyncDetails(run).isEmpty());
  EXPECT_EQ(db.GetSyncs().size(), 1);
  EXPECT_EQ(db.GetAllSyncs().size(), 2);
  EXPECT_EQ(other.GetSyncDetails(other.GetSyncs().value(0)).size(), 1);
}

// The target folders a run remembers for leftovers of uploads: per profile,
// kept across objects (the next run reads them), each once, and gone with
// the profile; an older database file gains the table at its first open.
TEST_F(HistoryTest, LeftoverFoldersArePerProfileKeptAcrossOpensAndDroppedWithTheProfile) {
  QDir().mkpath(DataDir());
  {
    RawDb old(DataDir() + "/Quillfern.dat");
    MakeOlderRunTables(old);
    old.Exec("PRAGMA user_version = 1");
    ASSERT_FALSE(old.Tables().contains("leftover"));
  }
  auto folders = [](FileDB &db) {
    std::vector<std::string> read{"stale"};
    EXPECT_TRUE(db.GetLeftoverFolders(read));
    std::sort(read.begin(), read.end());
    return read;
  };
  {
    FileDB db(kGuid);
    FileDB other(kOther);
    EXPECT_TRUE(folders(db).empty());
    EXPECT_TRUE(db.AddLeftoverFolder("/"));
    EXPECT_TRUE(db.AddLeftoverFolder("/a/b c"));
    EXPECT_TRUE(db.AddLeftoverFolder("/a/b c"));  // remembered once
    EXPECT_TRUE(db.AddLeftoverFolder("/\xc3\xbc'; drop table sync; --"));
    EXPECT_TRUE(other.AddLeftoverFolder("/a/b c"));
  }
  RawDb raw(history::DatabaseFile());
  EXPECT_TRUE(raw.Tables().contains("leftover"));
  EXPECT_TRUE(raw.Tables().contains("sync"));
  // Any spelling of the profile's identifier finds its folders.
  FileDB db("0a1b2c3d-4e5f-6789-abcd-0123456789ef");
  EXPECT_EQ(folders(db), (std::vector<std::string>{"/", "/a/b c", "/\xc3\xbc'; drop table sync; --"}));
  EXPECT_TRUE(db.RemoveLeftoverFolder("/a/b c"));
  EXPECT_TRUE(db.RemoveLeftoverFolder("/never"));
  EXPECT_EQ(folders(db), (std::vector<std::string>{"/", "/\xc3\xbc'; drop table sync; --"}));
  db.DropProfile();
  EXPECT_TRUE(folders(db).empty());
  FileDB other(kOther);
  EXPECT_EQ(folders(other), std::vector<std::string>{"/a/b c"});
  // The program-wide object has no profile to remember for.
  FileDB program("");
  std::vector<std::string> none{"x"};
  EXPECT_FALSE(program.GetLeftoverFolders(none));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(program.AddLeftoverFolder("/"));
  EXPECT_EQ(folders(other), std::vector<std::string>{"/a/b c"});
}

// The notes a target's plug-in gives with such folders: per profile and
// folder, each once, replaced as a whole by what a listing gave, and gone
// with their folder or the profile.
TEST_F(HistoryTest, LeftoverNotesGoWithTheirFolderAndProfile) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  auto notes = [](FileDB &db) {
    Rows read{{"stale", "stale"}};
    EXPECT_TRUE(db.GetLeftoverNotes(read));
    std::sort(read.begin(), read.end());
    return read;
  };
  FileDB db(kGuid);
  FileDB other(kOther);
  EXPECT_TRUE(notes(db).empty());
  const std::string odd = "cut 1 /a/.qf-1.part'; drop table leftover; --";
  EXPECT_TRUE(db.AddLeftoverFolder("/a"));
  EXPECT_TRUE(db.AddLeftoverNote("/a", "cut 0 /a/.qf-0.part"));
  EXPECT_TRUE(db.AddLeftoverNote("/a", "cut 0 /a/.qf-0.part"));  // kept once
  EXPECT_TRUE(db.AddLeftoverNote("/a", odd));
  EXPECT_TRUE(db.AddLeftoverFolder("/b"));
  EXPECT_TRUE(db.AddLeftoverNote("/b", "cut 5 /b/.qf-5.part"));
  EXPECT_TRUE(other.AddLeftoverFolder("/a"));
  EXPECT_TRUE(other.AddLeftoverNote("/a", "cut 9 /a/.qf-9.part"));
  EXPECT_EQ(notes(db),
            (Rows{{"/a", "cut 0 /a/.qf-0.part"}, {"/a", odd}, {"/b", "cut 5 /b/.qf-5.part"}}));
  EXPECT_TRUE(db.SetLeftoverNotes("/a", {"cut 7 /a/.qf-0.part"}));
  EXPECT_EQ(notes(db), (Rows{{"/a", "cut 7 /a/.qf-0.part"}, {"/b", "cut 5 /b/.qf-5.part"}}));
  EXPECT_TRUE(db.SetLeftoverNotes("/b", {}));
  EXPECT_EQ(notes(db), (Rows{{"/a", "cut 7 /a/.qf-0.part"}}));
  EXPECT_TRUE(db.RemoveLeftoverFolder("/a"));
  EXPECT_TRUE(notes(db).empty()) << "forgetting a folder forgets its notes";
  EXPECT_EQ(notes(other), (Rows{{"/a", "cut 9 /a/.qf-9.part"}}));
  other.DropProfile();
  EXPECT_TRUE(notes(other).empty());
  FileDB program("");
  Rows none{{"x", "y"}};
  EXPECT_FALSE(program.GetLeftoverNotes(none));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(program.AddLeftoverNote("/", "cut 0 /.qf-0.part"));
}

// A listing's notes replace the folder's all at once: where one of them
// cannot be written (here a trigger fails the kept temporary's note as a
// full disk would), the folder keeps every note it had, that one too.
TEST_F(HistoryTest, LeftoverNotesThatCannotAllBeWrittenLeaveTheFoldersNotesAsTheyWere) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  FileDB db(kGuid);
  const std::string kept = "kept% 1700000000 5 /a/.qf-0000abcd-0123456789abcdef.part";
  EXPECT_TRUE(db.AddLeftoverFolder("/a"));
  EXPECT_TRUE(db.AddLeftoverNote("/a", kept));
  EXPECT_TRUE(db.AddLeftoverNote("/a", "cut% 1700000001 /a/.qf-0000abcd-1111111111111111.part"));
  {
    RawDb raw(history::DatabaseFile());
    raw.Exec("CREATE TRIGGER unwritable BEFORE INSERT ON leftovernote WHEN NEW.note LIKE "
             "'kept%' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  }
  EXPECT_FALSE(db.SetLeftoverNotes(
      "/a", {kept, "seen% 1700000002 7 /a/.qf-0000abcd-2222222222222222.part"}));
  Rows read;
  EXPECT_TRUE(db.GetLeftoverNotes(read));
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (Rows{{"/a", "cut% 1700000001 /a/.qf-0000abcd-1111111111111111.part"},
                        {"/a", kept}}));
  // Once it can be written, the replace is whole.
  RawDb(history::DatabaseFile()).Exec("DROP TRIGGER unwritable");
  EXPECT_TRUE(db.SetLeftoverNotes("/a", {kept}));
  EXPECT_TRUE(db.GetLeftoverNotes(read));
  EXPECT_EQ(read, (Rows{{"/a", kept}}));
}

// A note whose folder is not remembered (a damaged history, one of an
// older program) is never settled by a listing of it: it goes, and a
// remembered folder's notes and other profiles' stay.
TEST_F(HistoryTest, LeftoverNotesOfFoldersNoLongerRememberedGo) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  FileDB db(kGuid);
  FileDB other(kOther);
  EXPECT_TRUE(db.AddLeftoverFolder("/kept"));
  EXPECT_TRUE(db.AddLeftoverNote("/kept", "cut 1 /kept/.qf-1.part"));
  EXPECT_TRUE(db.AddLeftoverNote("/orphan", "cut 2 /orphan/.qf-2.part"));
  EXPECT_TRUE(db.AddLeftoverNote("/Kept", "cut 3 /Kept/.qf-3.part"));  // another folder
  EXPECT_TRUE(other.AddLeftoverFolder("/orphan"));
  EXPECT_TRUE(other.AddLeftoverNote("/orphan", "cut 4 /orphan/.qf-4.part"));
  Rows read;
  EXPECT_TRUE(db.GetLeftoverNotes(read));
  EXPECT_EQ(read, (Rows{{"/kept", "cut 1 /kept/.qf-1.part"}}));
  EXPECT_TRUE(other.GetLeftoverNotes(read));
  EXPECT_EQ(read, (Rows{{"/orphan", "cut 4 /orphan/.qf-4.part"}}));
  // Gone from the file, not only from what was read.
  EXPECT_TRUE(db.AddLeftoverFolder("/orphan"));
  EXPECT_TRUE(db.GetLeftoverNotes(read));
  EXPECT_EQ(read, (Rows{{"/kept", "cut 1 /kept/.qf-1.part"}}));
}

// Four threads at once, each with its own object and one object shared by
// all (as the engine's workers share its FileDB): nothing is lost, and Qt
// never complains about a connection used on the wrong thread.
TEST_F(HistoryTest, FourThreadsWriteAndReadAtOnce) {
  FileDB shared(kOther);
  const uint64_t first = shared.GetNextSyncId();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const char *guids[4] = {"{00000000-0000-0000-0000-000000000001}",
                          "{00000000-0000-0000-0000-000000000002}",
                          "{00000000-0000-0000-0000-000000000003}",
                          "{00000000-0000-0000-0000-000000000004}"};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      try {
        FileDB own(guids[t]);
        for (int i = 0; i < 50; ++i) {
          const QString id = QStringLiteral("/f%1").arg(i);
          _SYNCED_FILE f = Row(id, static_cast<uint64_t>(i));
          if (!own.AddFile(f)) ++failures;
          f.length += 1;
          if (!own.UpdateFile(f)) ++failures;
          _SYNCED_FILE back;
          back.id = id;
          if (!own.GetFile(back) || back.length != static_cast<uint64_t>(i) + 1) ++failures;
          shared.AddSyncDetail(first, QStringLiteral("/t%1/%2").arg(t).arg(i), 1);
          const uint64_t run = own.GetNextSyncId();
          own.BeginSync(run);
          own.EndSync(run);
        }
        uint64_t count = 0, length = 0;
        own.GetTotals(count, length);
        if (count != 50 || length != 50 * 51 / 2) ++failures;
      } catch (...) {
        ++failures;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  _SYNCRUN run;
  run.id = first;
  run.syncid = kOther;
  EXPECT_EQ(shared.GetSyncDetails(run).size(), 200);
  for (const char *g : guids) EXPECT_EQ(FileDB(g).GetNextSyncId(), 51u);
  EXPECT_FALSE(log.Contains("[SQLITE    ] ["));
  // The ended threads gave their connections back.
  EXPECT_LE(QSqlDatabase::connectionNames().size(), 1);
}

TEST_F(HistoryTest, BackupIsRefreshedOncePerConfiguration) {
  { FileDB db(kGuid); db.BeginSync(7); }
  EXPECT_FALSE(QFile::exists(history::BackupFile()));  // no database yet at the first open
  history::Configure(history::Config());              // as at the next start
  { FileDB db(kGuid); db.BeginSync(8); }
  ASSERT_TRUE(QFile::exists(history::BackupFile()));
  EXPECT_FALSE(QFile::exists(history::BackupFile() + ".new"));
  {
    // Every row committed before the start is in the copy, none after.
    RawDb bak(history::BackupFile());
    EXPECT_EQ(bak.Column("select id from sync"), QStringList({"7"}));
  }
  { FileDB db(kGuid); db.BeginSync(9); }  // a second object: no refresh
  RawDb bak(history::BackupFile());
  EXPECT_EQ(bak.Column("select id from sync"), QStringList({"7"}));
}

TEST_F(HistoryTest, AnOlderFileReplacesTheOneAtTheNewLocation) {
  QDir().mkpath(OldDir());
  QDir().mkpath(DataDir());
  {
    RawDb old(OldDir() + "/Quillfern.dat");
    old.Exec("CREATE TABLE marker (x int)");
    old.Exec("PRAGMA user_version = 1");
    RawDb now(DataDir() + "/Quillfern.dat");
    now.Exec("CREATE TABLE other (x int)");
  }
  FileDB db("");
  EXPECT_FALSE(QFile::exists(OldDir() + "/Quillfern.dat"));
  RawDb raw(history::DatabaseFile());
  EXPECT_TRUE(raw.Tables().contains("marker"));
  EXPECT_FALSE(raw.Tables().contains("other"));
  EXPECT_TRUE(QFile::exists(history::BackupFile()));
}

TEST_F(HistoryTest, ADatabaseThatCannotBeOpenedFailsTheConstruction) {
  QDir().mkpath(DataDir());
  QDir().mkpath(DataDir() + "/Quillfern.dat");  // a folder where the file should be
  try {
    FileDB db(kGuid);
    ADD_FAILURE() << "opened";
  } catch (AERROR e) {
    EXPECT_EQ(e, FAILED);
  }
  EXPECT_TRUE(log.Contains("[SQLITE    ] " + history::DatabaseFile().toStdString()));
  TakeQtWarnings();
}

namespace {

// A sound history file with one profile table of many rows (several pages).
void WriteSoundHistory(const QString &file, int rows) {
  RawDb raw(file);
  raw.Exec("CREATE TABLE sync (id unsigned big int, syncid varchar(256), syncbegin datetime, "
           "syncend datetime, PRIMARY KEY(id, syncid))");
  raw.Exec("CREATE TABLE syncdetail (id unsigned big int, syncid varchar(256), filepath text, "
           "length unsigned big int, synced datetime, PRIMARY KEY(id, syncid, filepath))");
  raw.Exec("CREATE TABLE qf_0a1b2c3d4e5f6789abcd0123456789ef (id varchar(256) PRIMARY KEY, "
           "length unsigned bit int, moddate datetime, lastsync datetime)");
  raw.Exec("BEGIN");
  for (int i = 0; i < rows; ++i)
    raw.Exec(QStringLiteral("INSERT INTO qf_0a1b2c3d4e5f6789abcd0123456789ef VALUES "
                            "('/folder/with/a/long/name/file%1.bin', %1, '2024-01-02T03:04:05.000Z', "
                            "'2024-01-03T00:00:00Z')")
                 .arg(i));
  raw.Exec("COMMIT");
  raw.Exec("PRAGMA user_version = 1");
}

QByteArray Bytes(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Overwrite(const QString &file, qint64 at, const QByteArray &bytes) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(at));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// The files "<database>.damaged-*" beside the database.
QStringList DamagedCopies() {
  return QDir(QFileInfo(history::DatabaseFile()).path())
      .entryList({QFileInfo(history::DatabaseFile()).fileName() + ".damaged-*"}, QDir::Files);
}

}  // namespace

TEST_F(HistoryTest, DamagedFileIsKeptAsideAndTheSoundBackupBroughtBack) {
  QStringList notices;
  HistoryConfig c = history::Config();
  c.notice = [&](const QString &text) { notices << text; };
  history::Configure(c);
  QDir().mkpath(DataDir());
  const QString file = DataDir() + "/Quillfern.dat";
  WriteSoundHistory(file, 2000);
  ASSERT_TRUE(QFile::copy(file, file + ".bak"));
  const QByteArray sound = Bytes(file);
  ASSERT_GT(sound.size(), 40 * 4096);
  // One damaged page in the middle of the profile table.
  Overwrite(file, 20 * 4096 + 100, QByteArray(3000, '\x5a'));
  const QByteArray damaged = Bytes(file);

  {
    FileDB db(kGuid);
    QHash<QString, _SYNCED_FILE> rows;
    ASSERT_TRUE(db.GetFiles(rows));
    EXPECT_EQ(rows.size(), 2000);
  }
  EXPECT_EQ(Bytes(file + ".bak"), sound) << "the good backup was replaced";
  EXPECT_FALSE(QFile::exists(file + ".bak.new"));  // the copy made beside it is gone
  const QStringList aside = DamagedCopies();
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(Bytes(DataDir() + "/" + aside[0]), damaged);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].contains(file)) << notices[0].toStdString();
  EXPECT_TRUE(notices[0].contains(aside[0])) << notices[0].toStdString();
  EXPECT_TRUE(notices[0].contains(file + ".bak")) << notices[0].toStdString();
  EXPECT_TRUE(log.Contains("was damaged"));
  TakeQtWarnings();
}

TEST_F(HistoryTest, GarbageWithoutASoundBackupStartsAFreshHistory) {
  QDir().mkpath(DataDir());
  const QString file = DataDir() + "/Quillfern.dat";
  {
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(10000, '\x07'));
  }
  {
    QFile garbage(file + ".bak");  // the backup is no better
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a database either");
  }
  FileDB db(kGuid);
  EXPECT_EQ(db.GetNextSyncId(), 1u);
  db.BeginSync(1);
  EXPECT_EQ(db.GetSyncs().size(), 1);
  EXPECT_EQ(DamagedCopies().size(), 1);
  EXPECT_EQ(Bytes(file + ".bak"), QByteArray("not a database either"));
  EXPECT_TRUE(log.Contains("no sound backup"));
  TakeQtWarnings();
}

TEST_F(HistoryTest, RowsThatCannotBeWrittenAreLoggedOncePerBatch) {
  FileDB db(kGuid);
  {
    RawDb raw(history::DatabaseFile());
    raw.Exec("CREATE TRIGGER refuse BEFORE INSERT ON qf_0a1b2c3d4e5f6789abcd0123456789ef "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  std::vector<size_t> failures;
  {
    HistoryBatch batch(db, 1, 1000, 60000, nullptr, [&](size_t rows) { failures.push_back(rows); });
    for (int i = 0; i < 50; ++i) {
      _COPIED_FILE row;
      row.file = Row(QStringLiteral("/f%1").arg(i), 1);
      row.filepath = row.file.id;
      batch.Add(row);
    }
    EXPECT_FALSE(batch.Flush());
  }
  EXPECT_EQ(failures, std::vector<size_t>({50}));
  EXPECT_EQ(log.Count("[SQLITE    ] ["), 1u);
  EXPECT_TRUE(log.Contains("50 of 50 history rows of run 1 not written"));
}

namespace {

QString InTemp(const TempDir &dir, const char *name) {
  return QString::fromStdString(dir / name);
}

void WriteText(const QString &file, const QByteArray &text) {
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(text), text.size());
}

QStringList Entries(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

// A history file that is a symbolic link (here to another sound history) is
// set aside like a damaged file, with the notice: the file it names is never
// opened, written or copied, and nothing appears beside it.
TEST_F(HistoryTest, AHistoryFileThatIsALinkIsSetAsideAndNeverWrittenThrough) {
  for (const bool soundBackup : {false, true}) {
    SCOPED_TRACE(soundBackup ? "with a sound backup" : "without a backup");
    QStringList notices;
    HistoryConfig c = history::Config();
    c.dataDir = DataDir() + (soundBackup ? "/restored" : "/fresh");
    c.notice = [&](const QString &text) { notices << text; };
    history::Configure(c);
    ASSERT_TRUE(QDir().mkpath(c.dataDir));
    TempDir elsewhere;
    const QString other = InTemp(elsewhere, "other.dat");
    WriteSoundHistory(other, 10);
    const QByteArray before = Bytes(other);
    const QString file = history::DatabaseFile();
    if (soundBackup) WriteSoundHistory(file + ".bak", 3);
    ASSERT_TRUE(QFile::link(other, file));

    {
      FileDB db(kGuid);
      db.BeginSync(1);
      QHash<QString, _SYNCED_FILE> rows;
      ASSERT_TRUE(db.GetFiles(rows));
      EXPECT_EQ(rows.size(), soundBackup ? 3 : 0);
    }
    EXPECT_EQ(Bytes(other), before);
    EXPECT_EQ(Entries(QString::fromStdString(elsewhere.path())), QStringList({"other.dat"}));
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    const QStringList aside = DamagedCopies();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(c.dataDir + "/" + aside[0]).symLinkTarget(), other);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("link")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(file)) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(aside[0])) << notices[0].toStdString();
    EXPECT_EQ(notices[0].contains(file + ".bak"), soundBackup) << notices[0].toStdString();
  }
  TakeQtWarnings();
}

// Links where the backup and SQLite's files beside the database belong are
// removed, never written through; the backup is made as a file of its own.
TEST_F(HistoryTest, LinksBesideTheHistoryAreRemovedNotWrittenThrough) {
  QDir().mkpath(DataDir());
  const QString file = DataDir() + "/Quillfern.dat";
  WriteSoundHistory(file, 5);
  TempDir elsewhere;
  const char *victims[] = {"bak.txt", "wal.txt", "shm.txt"};
  const char *suffixes[] = {".bak", "-wal", "-shm"};
  for (int i = 0; i < 3; ++i) {
    WriteText(InTemp(elsewhere, victims[i]), "keep me");
    ASSERT_TRUE(QFile::link(InTemp(elsewhere, victims[i]), file + suffixes[i]));
  }
  {
    FileDB db(kGuid);
    db.BeginSync(1);
  }
  for (const char *victim : victims) EXPECT_EQ(Bytes(InTemp(elsewhere, victim)), "keep me") << victim;
  EXPECT_EQ(Entries(QString::fromStdString(elsewhere.path())).size(), 3);
  EXPECT_FALSE(QFileInfo(file + ".bak").isSymLink());
  {
    RawDb bak(file + ".bak");
    EXPECT_EQ(bak.Column("SELECT count(*) FROM qf_0a1b2c3d4e5f6789abcd0123456789ef"),
              QStringList({"5"}));
  }
  EXPECT_TRUE(log.Contains("was a link to another file, removed"));
  EXPECT_TRUE(DamagedCopies().isEmpty());
}

namespace {

// The permission bits of a name itself (a link is not followed); -1 when missing.
int Mode(const QString &name) {
  struct stat st;
  if (lstat(QFile::encodeName(name).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Runs with the everyday umask 022, under which a file made without care is 0644.
struct Umask022 {
  mode_t before = umask(022);
  ~Umask022() { umask(before); }
};

}  // namespace

// The data folder is 0700 and every history file 0600 from the moment it
// exists, with the everyday umask; files and the folder left open by an
// older version are tightened at the next start.
TEST_F(HistoryTest, HistoryFilesArePrivateFromCreationAndTightenedAtStart) {
  Umask022 umask022;
  const QString file = DataDir() + "/Quillfern.dat";
  {
    FileDB db(kGuid);
    db.BeginSync(1);
    EXPECT_EQ(Mode(DataDir()), 0700);
    for (const char *suffix : {"", "-wal", "-shm"}) EXPECT_EQ(Mode(file + suffix), 0600) << suffix;
  }
  history::Configure(history::Config());  // the next start makes the backup
  {
    FileDB db(kGuid);
    db.BeginSync(2);
  }
  EXPECT_EQ(Mode(file + ".bak"), 0600);

  // What an older version left: everything readable by everyone.
  ASSERT_TRUE(QFile::copy(file + ".bak", file + ".v0.bak"));
  for (const char *suffix : {"", "-wal", "-shm", ".bak", ".v0.bak"})
    ASSERT_EQ(chmod(QFile::encodeName(file + suffix).constData(), 0644), 0) << suffix;
  ASSERT_EQ(chmod(QFile::encodeName(DataDir()).constData(), 0755), 0);
  history::Configure(history::Config());
  {
    FileDB db(kGuid);
    EXPECT_EQ(db.GetSyncs().size(), 2);
  }
  EXPECT_EQ(Mode(DataDir()), 0700);
  for (const char *suffix : {"", "-wal", "-shm", ".bak", ".v0.bak"})
    EXPECT_EQ(Mode(file + suffix), 0600) << suffix;
}
