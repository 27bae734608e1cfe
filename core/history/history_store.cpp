#include "core/history/history_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "common/iso_time.h"
#include "common/write_log.h"
#include "platform/os/private_files.h"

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

std::string Path(const QString &name) { return QFile::encodeName(name).toStdString(); }

// What SQLite keeps beside a database file while it is open.
const char *const kCompanions[] = {"-wal", "-shm", "-journal"};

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
// file (when `checkpoint`), so that a plain copy of the file holds them all;
// then runs `checkpointed` (when given) and checks the file. True when
// SQLite finds it sound.
static bool CheckpointAndCheck(const QString &file, bool checkpoint,
                               const std::function<void()> &checkpointed = nullptr) {
  const QString name = ApplicationName() + "-check";
  bool sound = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery query(db);
      if (checkpoint && !query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        LogError(query.lastError());
      query.finish();
      if (checkpointed) checkpointed();
      if (query.exec(QStringLiteral("PRAGMA quick_check")) && query.next())
        sound = query.value(0).toString() == QLatin1String("ok") && !query.next();
      else if (query.lastError().isValid())
        LogError(query.lastError());
      query.finish();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return sound;
}

// A name beside `file` for keeping a damaged copy: dated, never an existing one.
static QString DamagedName(const QString &file) {
  QString stamp = QString::fromLatin1(CurrentIsoTimeSeconds().c_str());  // yyyy-mm-ddThh:mm:ssZ
  stamp.remove('-').remove(':').remove('Z').replace('T', '-');
  QString name = file + ".damaged-" + stamp;
  for (int n = 2; QFile::exists(name); ++n) name = file + ".damaged-" + stamp + "-" + QString::number(n);
  return name;
}

// Why a history file is not used.
enum class Unusable { Damaged, Link };

// Puts the unusable `file` (with its write-ahead log and shared memory, which
// belong to it) aside and brings back the backup when it is sound. A link is
// renamed, never followed: the file it names stays as it is.
static void SetAside(const HistoryConfig &c, const QString &file, const QString &backup,
                     Unusable why) {
  const QString aside = DamagedName(file);
  bool kept = QFile::rename(file, aside);
  for (const char *suffix : {"-wal", "-shm"}) {
    if (!QFileInfo::exists(file + suffix) && !IsSymbolicLink(Path(file + suffix))) continue;
    if (!QFile::rename(file + suffix, aside + suffix)) QFile::remove(file + suffix);
  }
  if (!kept) {
    kept = QFile::remove(file);
    WriteLog(c.log, LOG_ERROR, "[SQLITE    ] Cannot keep %s aside", file.toUtf8().constData());
  }
  const bool restored = !IsSymbolicLink(Path(backup)) && QFileInfo::exists(backup) &&
                        CheckpointAndCheck(backup, false) &&
                        CopyPrivateFile(Path(backup), Path(file));
  QString message;
  if (why == Unusable::Link) {
    message = restored ? QCoreApplication::translate(
                             "FileDB",
                             "The sync history %1 was a link to another file and was not used. "
                             "The link was kept as %2 and the history was restored from %3.")
                             .arg(file, aside, backup)
                       : QCoreApplication::translate(
                             "FileDB",
                             "The sync history %1 was a link to another file and was not used. "
                             "The link was kept as %2 and a new history was started: the next "
                             "runs copy every file again.")
                             .arg(file, aside);
  } else if (restored) {
    message = QCoreApplication::translate("FileDB",
                                          "The sync history %1 was damaged. It was kept as %2 "
                                          "and the history was restored from %3.")
                  .arg(file, aside, backup);
  } else {
    message = QCoreApplication::translate("FileDB",
                                          "The sync history %1 was damaged and no sound backup "
                                          "was found. It was kept as %2 and a new history was "
                                          "started: the next runs copy every file again.")
                  .arg(file, aside);
  }
  WriteLog(c.log, LOG_ERROR, "[SQLITE    ] %s", message.toUtf8().constData());
  if (c.notice) c.notice(message);
}

// Removes a symbolic link standing where the program keeps one of its own
// files: SQLite and the copies would otherwise write into what it names.
static void RemoveLink(const HistoryConfig &c, const QString &name) {
  if (!IsSymbolicLink(Path(name))) return;
  QFile::remove(name);
  WriteLog(c.log, LOG_WARNING, "[SQLITE    ] %s was a link to another file, removed",
           name.toUtf8().constData());
}

void PrepareOnce() {
  const HistoryConfig c = Config();
  {
    std::lock_guard<std::mutex> lock(State().configLock);
    if (State().prepared) return;
    State().prepared = true;
  }
  if (!MakePrivateFolder(Path(c.dataDir)))
    WriteLog(c.log, LOG_ERROR, "[SQLITE    ] Cannot make %s private", c.dataDir.toUtf8().constData());
  const QString file = c.dataDir + "/" + ApplicationName() + ".dat";
  const QString old = c.oldDataDir + "/" + ApplicationName() + ".dat";
  if (QDir::cleanPath(old) != QDir::cleanPath(file) && QFile::exists(old)) {
    QFile::remove(file);
    if (!QFile::rename(old, file))
      WriteLog(c.log, LOG_ERROR, "[SQLITE    ] Cannot move %s", old.toUtf8().constData());
  }
  const QString backup = file + ".bak";
  RemoveLink(c, backup);
  for (const char *suffix : kCompanions) RemoveLink(c, file + suffix);
  if (IsSymbolicLink(Path(file))) {
    SetAside(c, file, backup, Unusable::Link);
    return;
  }
  // Only a file can be damaged; anything else in its place fails the open.
  if (!QFileInfo(file).isFile()) return;
  // Files written by an older version were readable by everyone.
  for (const QString &name : {file, file + "-wal", file + "-shm", file + "-journal", backup,
                              PreMigrationFile()})
    TightenPrivateFile(Path(name));
  // The copy is made beside the backup while the file is checked (nothing
  // writes the file meanwhile: the first history object holds the database
  // lock), and replaces the backup only once the file is found sound: a
  // damaged file never replaces a good backup.
  const QString fresh = backup + ".new";
  std::thread copier;
  std::atomic<bool> copied{false};
  const bool sound = CheckpointAndCheck(file, true, [&] {
    try {
      copier = std::thread([&] { copied.store(CopyPrivateFile(Path(file), Path(fresh))); });
    } catch (...) {
      // No thread: copied after the check.
    }
  });
  const bool early = copier.joinable();
  if (early) copier.join();
  if (!sound) {
    QFile::remove(fresh);
    SetAside(c, file, backup, Unusable::Damaged);
    return;
  }
  const bool stored = early ? copied.load() && std::rename(Path(fresh).c_str(), Path(backup).c_str()) == 0
                            : CopyPrivateFile(Path(file), Path(backup));
  if (!stored) {
    QFile::remove(fresh);
    WriteLog(c.log, LOG_ERROR, "[SQLITE    ] Cannot copy %s", backup.toUtf8().constData());
  }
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
  // Made here, 0600, before SQLite makes it: its write-ahead log and shared
  // memory take the database file's mode. A link is never opened.
  if (!MakePrivateFile(Path(file))) {
    WriteLog(Config().log, LOG_ERROR, "[SQLITE    ] %s", file.toUtf8().constData());
    WriteLog(Config().log, LOG_ERROR, "[SQLITE    ] Not a private file of its own, not opened");
    return db;
  }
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
