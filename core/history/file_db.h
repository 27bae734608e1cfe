#pragma once
// FileDB: the history database of one profile (its copied files, runs and run
// details) or, with an empty identifier, of the whole program. Cheap and
// short-lived; every operation holds the one database lock and runs on the
// calling thread's own connection, so an object may be used from any thread.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QVariant>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/history/file_states.h"
#include "core/history/history_records.h"

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

class FileDB : public QObject {
  Q_OBJECT

 public:
  // Values bound by name into one statement.
  using BoundValues = std::vector<std::pair<QString, QVariant>>;

  // Opens the database for the profile `guid` ("" for program-wide work) and
  // makes its tables; a program-wide object of a version-0 database migrates
  // it first. The profile is kept under one spelling of its identifier (32
  // lower-case hex digits, for its table and its run rows, whatever case,
  // braces or dashes `guid` has); the first object of a process moves runs
  // written under other spellings to it. Throws INVALID_PARAMETER for an
  // identifier that is not a UUID,
  // FAILED when the database cannot be opened or its tables made. Any thread.
  explicit FileDB(const char *guid);
  ~FileDB() override;

  // Version and schema; run by the constructor.
  void Initialize();

  // The next run number of the profile (1 for the first run); 0 on failure.
  uint64_t GetNextSyncId();
  // Inserts the run row with its begin time.
  void BeginSync(uint64_t id);
  // Sets the run's end time and how it ended.
  void EndSync(uint64_t id, const _RUNEND &end = _RUNEND());
  // One file copied in run `id`.
  void AddSyncDetail(uint64_t id, QString filepath, uint64_t length);
  // True and `file` filled when the profile has a row for file.id; false (and
  // `file` untouched) when it has none or on failure.
  bool GetFile(_SYNCED_FILE &file);
  // Every file row of the profile, keyed by id, read with one query; false
  // (and `rows` emptied) on failure or for a program-wide object.
  bool GetFiles(QHash<QString, _SYNCED_FILE> &rows);
  // The same rows as GetFiles in the compact form a run decides by, keyed by
  // the UTF-8 id; false (and `rows` emptied) on failure.
  bool GetFileStates(FileStates &rows);
  // True when the row was inserted (false when it exists or on failure).
  bool AddFile(const _SYNCED_FILE &file);
  // True when the statement ran.
  bool UpdateFile(const _SYNCED_FILE &file);
  // Writes the rows of files copied in run `id` in one transaction, each
  // statement prepared once: per file UpdateFile when `hasRow` (AddFile when
  // no row was updated) or AddFile (UpdateFile when the row exists), then
  // AddSyncDetail. A row whose statement fails is left out, and the failures
  // are logged once for the whole call. True when the transaction was
  // committed with every row; false when any row failed (the others are
  // kept) or nothing was committed.
  bool AddCopiedFiles(uint64_t id, const std::vector<_COPIED_FILE> &rows);
  // True when the statement ran.
  bool DeleteFile(const char *id);
  // Number of file rows and their total length; zeros on failure.
  void GetTotals(uint64_t &count, uint64_t &length);
  // The profile's runs, newest first; empty on failure.
  QList<_SYNCRUN> GetSyncs();
  // Every profile's runs, newest first; empty on failure.
  QList<_SYNCRUN> GetAllSyncs();
  // The files of one run (its syncid in any spelling), newest first; empty on failure.
  QList<_SYNCDETAIL> GetSyncDetails(const _SYNCRUN &run);
  // The target folders (paths below the target's root, "/" for the root)
  // where a run of the profile saw a leftover of an upload it could not
  // remove yet, read with one query; false (and `folders` emptied) on
  // failure or for a program-wide object.
  bool GetLeftoverFolders(std::vector<std::string> &folders);
  // Remembers / forgets one such folder: true when the statement ran (also
  // when it was already remembered / was not).
  bool AddLeftoverFolder(const std::string &folder);
  // (Forgetting a folder forgets its notes too.)
  bool RemoveLeftoverFolder(const std::string &folder);
  // The notes a target's plug-in gave with such folders (what lets it find
  // something of ours there again, kLeftoverNoteKey), as (folder, note),
  // read with one query; false (and `notes` emptied) on failure or for a
  // program-wide object. Notes of folders no longer remembered (left by a
  // damaged or older history) are forgotten first.
  bool GetLeftoverNotes(std::vector<std::pair<std::string, std::string>> &notes);
  // Keeps one more note of the folder: true when the statement ran.
  bool AddLeftoverNote(const std::string &folder, const std::string &note);
  // The folder's notes become `notes` (none: forgotten), all at once: true
  // when every statement ran; otherwise it keeps the notes it had.
  bool SetLeftoverNotes(const std::string &folder, const std::set<std::string> &notes);
  // Drops the profile's file table, its run details and its leftover
  // folders with their notes; its runs stay.
  void DropProfile();
  // Compacts the database file.
  void Vacuum();

  // The last migration left no table behind in a failed state.
  bool Migrated() const { return migrated; }
  // The user version read by the last Initialize; -1 before.
  int Version() const { return version; }
  QString Table() const { return table; }
  // The profile's identifier as the history spells it (see the constructor).
  QString Guid() const { return guid; }

  // Logs a failed statement at level 8.
  static void LogError(const QSqlError &error);

 signals:
  // Migration progress, 0 to 100; 100 is always the last step.
  void MigrateProgress(int percent);

 public slots:
  // Rebuilds every older file table with the length column, on the thread it
  // is invoked on, under the database lock; marks the database version 1.
  void MigrateProfileTable();

 private:
  // Runs the migration: on the GUI thread of a widget application behind a
  // modal progress dialog with the work on a thread of its own, else here.
  void RunMigration();
  // Rebuilds one table in one transaction; false when anything failed.
  bool RebuildTable(QSqlDatabase &db, const QString &name);
  // Runs one statement with its values bound by name, under the lock: false
  // (logged) on failure.
  bool Statement(const QString &statement, const BoundValues &values);
  // Adds the columns of a run's end to a "sync" table made before them.
  // Caller holds the database lock.
  static bool AddRunEndColumns(QSqlDatabase &db);
  // Moves the runs and run details written under other spellings of a
  // profile's identifier to its one spelling, numbering them after each other
  // by their begin times. Caller holds the database lock.
  // The run identifiers of either table not spelt the one way (a read error: false).
  static bool OtherSpellings(QSqlDatabase &db, QStringList *others);
  static void MoveOldSpellings(QSqlDatabase &db);
  // Runs one statement without bound values; logs and returns false on failure.
  static bool Exec(QSqlQuery &query, const QString &statement);
  // Calls row (id, length, moddate, lastsync) for every file row of the
  // profile, under the lock, with one query; false (logged) on failure.
  bool ForEachFile(const std::function<void(QSqlQuery &)> &row);

  bool migrated = false;
  int version = -1;
  QString table;
  QString guid;
};
