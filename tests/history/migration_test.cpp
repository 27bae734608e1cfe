// Migration of an older history file (user version 0) to the length column.
#include <QApplication>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>

#include <future>
#include <thread>

#include "tests/history/history_fixture.h"

namespace {

const char *kOldTable = "(id varchar(256) PRIMARY KEY, moddate datetime, lastsync datetime)";

// Closes whatever box the migration shows and remembers what it said.
class BoxWatcher {
 public:
  BoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget *w = QApplication::activeModalWidget();
      if (qobject_cast<QProgressDialog *>(w)) sawProgress = true;
      if (auto *box = qobject_cast<QMessageBox *>(w)) {
        ++boxes;
        detail = box->detailedText();
        text = box->text();
        box->accept();
      }
    });
    timer_.start(5);
  }
  int boxes = 0;
  bool sawProgress = false;
  QString text, detail;

 private:
  QTimer timer_;
};

class MigrationTest : public HistoryTest {
 protected:
  QString File() const { return DataDir() + "/Quillfern.dat"; }

  // An older file: version 0 and the given statements.
  void MakeOldFile(const QStringList &statements) {
    QDir().mkpath(DataDir());
    RawDb raw(File());
    for (const QString &s : statements) raw.Exec(s);
    raw.Exec("PRAGMA user_version = 0");
  }

  QStringList Progress() const {
    QStringList steps;
    for (const auto &line : log.Lines()) {
      const std::string tag = "[SQLITE    ] Migrate progress ";
      if (line.text.rfind(tag, 0) == 0) steps << QString::fromStdString(line.text.substr(tag.size()));
    }
    return steps;
  }
};

QStringList Columns(RawDb &raw, const QString &table) {
  return raw.Column("SELECT name FROM pragma_table_info('" + table + "')");
}

}  // namespace

TEST_F(MigrationTest, OneTableOfThreeRowsGetsTheLengthColumn) {
  MakeOldFile({QString("CREATE TABLE qf_AAAA ") + kOldTable,
               "INSERT INTO qf_AAAA VALUES ('/a', 'm1', 's1')",
               "INSERT INTO qf_AAAA VALUES ('/b', 'm2', 's2')",
               "INSERT INTO qf_AAAA VALUES ('/c', 'm3', 's3')"});
  BoxWatcher watcher;
  bool lockFree = false, sawDialog = false;
  // Runs inside the dialog's event loop: the GUI thread holds no database
  // lock there, so another thread gets it.
  QTimer::singleShot(0, [&] {
    sawDialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()) != nullptr;
    auto other = std::async(std::launch::async, [] {
      std::lock_guard<std::mutex> lock(history::DatabaseLock());
    });
    lockFree = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  FileDB db("");
  QApplication::processEvents();
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(lockFree);
  EXPECT_TRUE(db.Migrated());
  EXPECT_EQ(db.Version(), 0);
  EXPECT_EQ(watcher.boxes, 0);
  EXPECT_EQ(Progress(), QStringList({"0", "50", "100"}));
  EXPECT_TRUE(log.Contains("[SQLITE    ] Migrate database from 0 to 1"));
  EXPECT_TRUE(db.thread() == QThread::currentThread());  // given back after the migration

  RawDb raw(File());
  EXPECT_EQ(raw.UserVersion(), 1);
  EXPECT_EQ(Columns(raw, "qf_AAAA"), QStringList({"id", "length", "moddate", "lastsync"}));
  EXPECT_EQ(raw.Column("SELECT type FROM pragma_table_info('qf_AAAA') WHERE name='length'"),
            QStringList({"unsigned bit int"}));
  EXPECT_EQ(raw.Column("SELECT id || ':' || length || ':' || moddate || ':' || lastsync FROM "
                       "qf_AAAA ORDER BY id"),
            QStringList({"/a:0:m1:s1", "/b:0:m2:s2", "/c:0:m3:s3"}));

  // The copy from before the migration is kept apart from the ".bak".
  ASSERT_TRUE(QFile::exists(history::PreMigrationFile()));
  EXPECT_NE(history::PreMigrationFile(), history::BackupFile());
  RawDb before(history::PreMigrationFile());
  EXPECT_EQ(Columns(before, "qf_AAAA"), QStringList({"id", "moddate", "lastsync"}));
  // It holds what was committed just before (the log was emptied into it).
  EXPECT_TRUE(before.Tables().contains("sync"));

  // A later start never migrates again.
  log.Clear();
  history::Configure(history::Config());
  FileDB again("");
  EXPECT_EQ(again.Version(), 1);
  EXPECT_TRUE(Progress().isEmpty());
}

TEST_F(MigrationTest, WithoutTablesTheBarGoesStraightToTheEnd) {
  MakeOldFile({"CREATE TABLE unrelated (x int)"});
  BoxWatcher watcher;
  FileDB db("");
  EXPECT_TRUE(db.Migrated());
  EXPECT_EQ(Progress(), QStringList({"0", "100"}));
  EXPECT_EQ(watcher.boxes, 0);
  RawDb raw(File());
  EXPECT_EQ(raw.UserVersion(), 1);
}

// Old tables had no key: duplicate ids cannot go into the new table. That
// table is dropped (its profile copies everything again); the others migrate.
TEST_F(MigrationTest, ATableWithDuplicateIdsIsDropped) {
  MakeOldFile({QString("CREATE TABLE qf_AAAA ") + kOldTable,
               "INSERT INTO qf_AAAA VALUES ('/a', 'm1', 's1')",
               "CREATE TABLE qf_BBBB (id varchar(256), moddate datetime, lastsync datetime)",
               "INSERT INTO qf_BBBB VALUES ('/same', 'm1', 's1')",
               "INSERT INTO qf_BBBB VALUES ('/same', 'm2', 's2')"});
  BoxWatcher watcher;
  FileDB db("");
  EXPECT_TRUE(db.Migrated());
  EXPECT_EQ(watcher.boxes, 0);
  EXPECT_EQ(Progress(), QStringList({"0", "33", "100"}));
  EXPECT_TRUE(log.Contains("[SQLITE    ] ["));  // the failed insert was logged
  RawDb raw(File());
  EXPECT_FALSE(raw.Tables().contains("qf_BBBB"));
  EXPECT_EQ(raw.Column("SELECT length FROM qf_AAAA"), QStringList({"0"}));
  EXPECT_EQ(raw.UserVersion(), 1);
  RawDb before(history::PreMigrationFile());
  EXPECT_EQ(before.Column("SELECT count(*) FROM qf_BBBB"), QStringList({"2"}));
}

TEST_F(MigrationTest, ADatabaseAtVersionOneIsNeverMigrated) {
  QDir().mkpath(DataDir());
  {
    RawDb raw(File());
    raw.Exec(QString("CREATE TABLE qf_AAAA ") + kOldTable);
    raw.Exec("PRAGMA user_version = 1");
  }
  FileDB db("");
  EXPECT_TRUE(Progress().isEmpty());
  RawDb raw(File());
  EXPECT_EQ(Columns(raw, "qf_AAAA"), QStringList({"id", "moddate", "lastsync"}));
  EXPECT_FALSE(QFile::exists(history::PreMigrationFile()));
}

// Tables that can be neither rebuilt nor dropped (here the inner tables of a
// full-text index, gone with the index itself) bring up the failure box,
// which names the copy kept from before the migration.
TEST_F(MigrationTest, TablesThatCannotBeDroppedBringUpTheBox) {
  MakeOldFile({"CREATE VIRTUAL TABLE qf_text USING fts4(body)"});
  BoxWatcher watcher;
  FileDB db("");
  EXPECT_FALSE(db.Migrated());
  EXPECT_EQ(watcher.boxes, 1);
  EXPECT_EQ(watcher.text,
            "Due to migration failure. Some of your sync data will reset to initial state.");
  EXPECT_TRUE(watcher.detail.startsWith("Previous sync data still remains " +
                                        history::PreMigrationFile() + "."));
  EXPECT_EQ(Progress().value(Progress().size() - 1), "100");
  RawDb raw(File());
  EXPECT_EQ(raw.UserVersion(), 1);  // marked whatever the outcome
}

// Away from the GUI thread there is no dialog: the migration runs in place.
TEST_F(MigrationTest, OffTheGuiThreadTheMigrationRunsInPlace) {
  MakeOldFile({QString("CREATE TABLE qf_AAAA ") + kOldTable,
               "INSERT INTO qf_AAAA VALUES ('/a', 'm1', 's1')"});
  bool migrated = false;
  std::thread t([&] {
    FileDB db("");
    migrated = db.Migrated();
  });
  t.join();
  EXPECT_TRUE(migrated);
  EXPECT_EQ(Progress(), QStringList({"0", "50", "100"}));
  RawDb raw(File());
  EXPECT_EQ(raw.Column("SELECT length FROM qf_AAAA"), QStringList({"0"}));
}

// Each table is rebuilt in one transaction: a process killed in the middle of
// a migration leaves every table either as it was or fully rebuilt, with all
// its rows; the next start finishes the job.
TEST_F(MigrationTest, AKilledMigrationLosesNothing) {
  const int kTables = 4, kRows = 100000;
  {
    QDir().mkpath(DataDir());
    RawDb raw(File());
    raw.Exec("BEGIN");
    for (int t = 0; t < kTables; ++t) {
      const QString name = QStringLiteral("qf_T%1").arg(t);
      raw.Exec("CREATE TABLE " + name + " " + kOldTable);
      raw.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               QString::number(kRows) + ") INSERT INTO " + name +
               " SELECT '/f' || i, 'm', 's' FROM n");
    }
    raw.Exec("COMMIT");
    raw.Exec("PRAGMA user_version = 0");
  }
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QF_MIGRATE_CHILD, {DataDir()});
  ASSERT_TRUE(child.waitForStarted());
  // Kill it once the first table is committed, while the second is under way.
  QByteArray seen;
  while (!seen.contains("Migrate progress 20") && child.state() == QProcess::Running) {
    child.waitForReadyRead(100);
    seen += child.readAll();
  }
  child.kill();
  child.waitForFinished();
  ASSERT_TRUE(seen.contains("Migrate progress 20")) << seen.toStdString();

  int rebuilt = 0;
  {
    RawDb raw(File());
    EXPECT_EQ(raw.UserVersion(), 0);  // it did not get to the end
    for (int t = 0; t < kTables; ++t) {
      const QString name = QStringLiteral("qf_T%1").arg(t);
      SCOPED_TRACE(name.toStdString());
      const QStringList columns = Columns(raw, name);
      EXPECT_TRUE(columns == QStringList({"id", "moddate", "lastsync"}) ||
                  columns == QStringList({"id", "length", "moddate", "lastsync"}))
          << columns.join(",").toStdString();
      if (columns.size() == 4) ++rebuilt;
      EXPECT_EQ(raw.Column("SELECT count(*) FROM " + name), QStringList({QString::number(kRows)}));
    }
  }
  EXPECT_GE(rebuilt, 1);
  EXPECT_LT(rebuilt, kTables);

  // The next start migrates what is left.
  FileDB db("");
  EXPECT_TRUE(db.Migrated());
  RawDb raw(File());
  for (int t = 0; t < kTables; ++t) {
    const QString name = QStringLiteral("qf_T%1").arg(t);
    EXPECT_EQ(Columns(raw, name).size(), 4);
    EXPECT_EQ(raw.Column("SELECT count(*) FROM " + name), QStringList({QString::number(kRows)}));
  }
}
