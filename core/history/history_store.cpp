#include "core/history/history_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

#include "common/write_log.h"

namespace history {
namespace {

struct Shared {
  std::mutex configLock;  // guards config and prepared
  HistoryConfig config;
  bool prepared = false;
  bool initialized = false;
  std::mutex databaseLock;
  std::atomic<uint64_t> nextConnection{0};
};

Shared &State() {
  static Shared *shared = new Shared;  // lives until the process ends
  return *shared;
}

QString ApplicationName() {
  const QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? QStringLiteral("Quillfern") : name;
}

// The connection of the current thread, removed when the thread ends.
struct ThreadConnectionHolder {
  QString name;
  ~ThreadConnectionHolder() {
    if (name.isEmpty()) return;
    try {
      std::lock_guard<std::mutex> lock(DatabaseLock());
      {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) db.close();
      }
      QSqlDatabase::removeDatabase(name);
    } catch (...) {
    }
  }
};

thread_local ThreadConnectionHolder t_connection;

}  // namespace

void Configure(const HistoryConfig &config) {
  std::lock_guard<std::mutex> lock(State().configLock);
  State().config = config;
  State().prepared = false;
  State().initialized = false;
}

HistoryConfig Config() {
  HistoryConfig c;
  {
    std::lock_guard<std::mutex> lock(State().configLock);
    c = State().config;
  }
  if (c.dataDir.isEmpty())
    c.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // On Linux the older data location and the new one are one folder.
  if (c.oldDataDir.isEmpty())
    c.oldDataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  return c;
}

std::mutex &DatabaseLock() { return State().databaseLock; }

QString DatabaseFile() { return Config().dataDir + "/" + ApplicationName() + ".dat"; }

QString BackupFile() { return DatabaseFile() + ".bak"; }

QString PreMigrationFile() { return DatabaseFile() + ".v0.bak"; }

// Moves every committed row out of the write-ahead log into the database
// file, so that a plain copy of the file holds them all.
static void CheckpointLog(const QString &file) {
  const QString name = ApplicationName() + "-checkpoint";
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery query(db);
      if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) LogError(query.lastError());
      query.finish();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
}

void PrepareOnce() {
  const HistoryConfig c = Config();
  {
    std::lock_guard<std::mutex> lock(State().configLock);
    if (State().prepared) return;
    State().prepared = true;
  }
  QDir().mkpath(c.dataDir);
  const QString file = c.dataDir + "/" + ApplicationName() + ".dat";
  const QString old = c.oldDataDir + "/" + ApplicationName() + ".dat";
  if (QDir::cleanPath(old) != QDir::cleanPath(file) && QFile::exists(old)) {
    QFile::remove(file);
    if (!QFile::rename(old, file))
      WriteLog(c.log, LOG_ERROR, "[SQLITE    ] Cannot move %s", old.toUtf8().constData());
  }
  const QString backup = file + ".bak";
  QFile::remove(backup);
  if (QFile::exists(file)) CheckpointLog(file);
  if (QFile::exists(file) && !QFile::copy(file, backup))
    WriteLog(c.log, LOG_ERROR, "[SQLITE    ] Cannot copy %s", backup.toUtf8().constData());
}

bool FirstInitialize() {
  std::lock_guard<std::mutex> lock(State().configLock);
  if (State().initialized) return false;
  State().initialized = true;
  return true;
}

QSqlDatabase ThreadConnection() {
  const QString file = DatabaseFile();
  if (t_connection.name.isEmpty()) {
    t_connection.name = ApplicationName() + "-" + QString::number(++State().nextConnection);
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), t_connection.name);
  }
  QSqlDatabase db = QSqlDatabase::database(t_connection.name, false);
  if (db.isOpen() && db.databaseName() == file) return db;
  if (db.isOpen()) db.close();
  db.setDatabaseName(file);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
  if (!db.open()) {
    const HistoryConfig c = Config();
    WriteLog(c.log, LOG_ERROR, "[SQLITE    ] %s", file.toUtf8().constData());
    LogError(db.lastError());
  } else {
    // A write-ahead log synced at checkpoints: every run writes a few rows per
    // copied file, and a journal synced on every statement made the history
    // the slowest part of a run. A power cut may lose the last rows (those
    // files are copied again), never the database.
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
      LogError(pragma.lastError());
  }
  return db;
}

void LogError(const QSqlError &error) {
  WriteLog(Config().log, LOG_ERROR, "[SQLITE    ] [%s] %s, %s, %d(%s)",
           error.driverText().toUtf8().constData(), error.databaseText().toUtf8().constData(),
           error.text().toUtf8().constData(), static_cast<int>(error.type()),
           error.nativeErrorCode().toUtf8().constData());
}

}  // namespace history
