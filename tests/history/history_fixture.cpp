/*
 * Collects Qt's warnings for the history tests and gives them a direct SQLite connection of their
 * own. CollectWarnings is installed by main before QApplication exists, so warnings raised during
 * startup are caught too. The handler skips debug and info messages and one remark from the
 * offscreen platform, and appends everything else to a list guarded by a mutex. TakeQtWarnings
 * empties that list. RawDb opens a uniquely named QSQLITE connection and reports failed statements
 * as test failures rather than aborting.
 */
#include "common/qt_formatting.h"
#include "tests/history/history_fixture.h"

#include <QApplication>
#include <QSqlError>

namespace {

std::mutex g_warningsLock;
QStringList g_warnings;

// Qt may call this from any thread that logs, hence the lock; warnings, critical and fatal
// messages are kept.
void CollectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (text.contains("propagateSizeHints")) return;  // the offscreen platform's own remark
  std::lock_guard<std::mutex> lock(g_warningsLock);
  g_warnings << text;
}

}  // namespace

QStringList TakeQtWarnings() {
  std::lock_guard<std::mutex> lock(g_warningsLock);
  QStringList w;
  // Swapping hands back everything gathered so far and leaves the shared list empty in one locked
  // step.
  w.swap(g_warnings);
  return w;
}

RawDb::RawDb(const QString &file) {
  // Gives each RawDb its own connection name (raw-1, raw-2, ...), since two live connections under
  // one name would clash.
  static int counter = 0;
  name_ = QStringLiteral("raw-%1").arg(++counter);
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
  db.setDatabaseName(file);
  EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
}

RawDb::~RawDb() {
  {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(name_);
}

void RawDb::Exec(const QString &statement) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  EXPECT_TRUE(q.exec(statement)) << statement.toStdString() << ": "
                                 << q.lastError().text().toStdString();
}

QStringList RawDb::Column(const QString &statement) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  QStringList out;
  EXPECT_TRUE(q.exec(statement)) << statement.toStdString() << ": "
                                 << q.lastError().text().toStdString();
  while (q.next()) out << q.value(0).toString();
  return out;
}

QStringList RawDb::Tables() {
  QStringList t = Column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  return t;
}

int RawDb::UserVersion() {
  const QStringList v = Column("PRAGMA user_version");
  return v.isEmpty() ? -1 : v.first().toInt();
}

int main(int argc, char **argv) {
  qInstallMessageHandler(&CollectWarnings);
  QApplication app(argc, argv);
  app.setApplicationName("Quillfern");
  PrimeQtFormatting();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
