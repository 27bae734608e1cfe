#pragma once
// A history database in a temporary folder, a memory logger, and Qt's own
// warnings collected (a connection used on the wrong thread shows up there).
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <mutex>

#include "core/history/file_db.h"
#include "core/history/history_store.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

QStringList TakeQtWarnings();

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeQtWarnings();
    HistoryConfig c;
    c.dataDir = QString::fromStdString(dir.path()) + "/data";
    c.oldDataDir = QString::fromStdString(dir.path()) + "/old";
    c.log = &log;
    history::Configure(c);
  }
  void TearDown() override {
    history::Configure(HistoryConfig());
    const QStringList warnings = TakeQtWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  }

  QString DataDir() const { return QString::fromStdString(dir.path()) + "/data"; }
  QString OldDir() const { return QString::fromStdString(dir.path()) + "/old"; }

  TempDir dir;
  MemoryLogger log;
};

// A connection of the test's own on any SQLite file, for building fixtures
// and looking at results behind FileDB's back.
class RawDb {
 public:
  explicit RawDb(const QString &file);
  ~RawDb();
  // Runs statements; fails the test on an error.
  void Exec(const QString &statement);
  // The first column of every row.
  QStringList Column(const QString &statement);
  QStringList Tables();
  int UserVersion();

 private:
  QString name_;
};
