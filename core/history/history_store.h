#pragma once
// Process-wide state of the history database: where its file lives, the
// logger, the one database lock, and one SQLite connection per thread (a Qt
// connection may only be used on the thread that made it).
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <mutex>

class ILogger;
class QSqlError;
class QWidget;

struct HistoryConfig {
  QString dataDir;     // folder of the database file; empty: AppDataLocation
  QString oldDataDir;  // where older versions kept it; empty: the data folder
  ILogger *log = nullptr;
  // Parent of the migration dialogs (the main window); may answer null.
  std::function<QWidget *()> window;
  // Told (on the thread of the first FileDB) when a damaged database file was
  // put aside, with a text for the user that names the files; may be empty.
  std::function<void(const QString &)> notice;
};

namespace history {

// Sets where the database lives and what to log to. The next FileDB moves an
// older file in and refreshes the backup again. Any thread.
void Configure(const HistoryConfig &config);
// A copy of the current configuration with the defaults filled in. Any thread.
HistoryConfig Config();

// The one lock around every database operation.
std::mutex &DatabaseLock();

// The database file, its ".bak" copy refreshed at every start, and the copy
// kept from before the migration. Any thread.
QString DatabaseFile();
QString BackupFile();
QString PreMigrationFile();

// Once per configuration, before the first open: makes the folder (0700),
// moves an older file in, gives the files mode 0600, checks the file (PRAGMA
// quick_check) and refreshes the backup from it only when it is sound. A
// damaged file, or a symbolic link in the file's place, is kept aside under a
// dated name ("<file>.damaged-YYYYMMDD-HHMMSS") and replaced by a sound
// backup, or else by a fresh database; this is logged and told through the
// configuration's notice. A link in the place of the backup or of SQLite's
// files beside the database is removed. Caller holds DatabaseLock().
void PrepareOnce();
// True once per configuration, for the first FileDB to initialise: the
// moments for the checks that concern the whole file. Caller holds
// DatabaseLock().
bool FirstInitialize();
// This thread's connection, opened on DatabaseFile() when it is not open (or
// open on another file); the file is made 0600 first, and a symbolic link
// there is not opened. Caller holds DatabaseLock(); check isOpen().
QSqlDatabase ThreadConnection();

// "[SQLITE    ] [driver] database, text, type(native)" at level 8. Any thread.
void LogError(const QSqlError &error);

}  // namespace history
