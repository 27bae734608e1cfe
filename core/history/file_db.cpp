/*
 * Keeps a profile's sync history in a shared SQLite database through Qt SQL: runs in sync, each
 * run's copied files in syncdetail, leftover folders with their notes, and a per-profile table of
 * synced files whose name comes from the canonical profile id. Every access goes through Locked,
 * Statement or an explicit lock on history's database lock, using this thread's connection, and
 * failures are logged and turned into false, zero or an empty list. Construction canonicalises the
 * id and prepares the database, then Initialize creates the tables, adds the run-end columns and,
 * on the first initialisation, merges runs stored under other spellings of an id. A run is
 * numbered by GetNextSyncId, opened by BeginSync, filled by AddSyncDetail or AddCopiedFiles and
 * closed by EndSync. Methods that need the profile table return false or nothing when its name is
 * empty.
 */
#include "core/history/file_db.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "common/aerror.h"
#include "common/write_log.h"
#include "core/history/history_store.h"
#include "core/history/profile_table.h"

namespace {

// Binds unsigned 64-bit counts and sizes as qulonglong values.
QVariant U64(uint64_t v) { return QVariant::fromValue<qulonglong>(v); }

// SQLite stamps the synced time itself, in local time, at insert; AddSyncDetail and AddCopiedFiles
// share this text.
const char *kAddDetail =
    "INSERT INTO syncdetail (id, syncid, filepath, length, synced) values (:id, :syncid, "
    ":filepath, :length, datetime('now','localtime'))";

// The table name is spliced into the text, and only the four values are bound by name, which
// BindFile fills.
QString AddFileStatement(const QString &table) {
  return "INSERT INTO " + table +
         " (id, length, moddate, lastsync) values (:id, :length, :moddate, :lastsync)";
}

QString UpdateFileStatement(const QString &table) {
  return "UPDATE " + table +
         " set length = :length, moddate = :moddate, lastsync = :lastsync where id = :id";
}

// Fills the four names that AddFileStatement and UpdateFileStatement both use, so one prepared
// query of either kind can be bound from the same record.
void BindFile(QSqlQuery &q, const _SYNCED_FILE &file) {
  q.bindValue(":id", file.id);
  q.bindValue(":length", U64(file.length));
  q.bindValue(":moddate", file.moddate);
  q.bindValue(":lastsync", file.lastsync);
}

// Logs the query's own error and returns false, so callers can chain steps with &&.
bool Prepare(QSqlQuery &query, const QString &statement) {
  if (query.prepare(statement)) return true;
  history::LogError(query.lastError());
  return false;
}

// Same contract as Prepare, for running an already prepared and bound query.
bool Run(QSqlQuery &query) {
  if (query.exec()) return true;
  history::LogError(query.lastError());
  return false;
}

// Runs `work` with this thread's connection under the database lock; a
// failure inside (or an exception) gives `fallback`.
template <typename T, typename Work>
T Locked(T fallback, Work work) {
  // The lock is held until work returns, so every query built in work, and its result rows, are
  // used under it; a throw from the lock, the connection or work yields fallback.
  try {
    std::lock_guard<std::mutex> lock(history::DatabaseLock());
    QSqlDatabase db = history::ThreadConnection();
    return work(db);
  } catch (...) {
    return fallback;
  }
}

// Prepares `statement`, binds the values by name and runs it.
bool Bound(QSqlDatabase &db, const QString &statement, const FileDB::BoundValues &values) {
  // Each pair is a placeholder name and its value; a failed prepare or run is logged by Prepare or
  // Run.
  QSqlQuery q(db);
  if (!Prepare(q, statement)) return false;
  for (const auto &v : values) q.bindValue(v.first, v.second);
  return Run(q);
}

// The columns of a run row, in the order ReadRun reads them.
const char kRunColumns[] = "id, syncid, syncbegin, syncend, outcome, notsynced, problems";

// A run's end as stored: no outcome (a run written before outcomes were
// kept, or one that has not ended) reads as RUN_UNRECORDED.
_RUNEND ReadRunEnd(const QSqlQuery &query, int first) {
  // The counts stay 0 whenever the outcome column is null.
  _RUNEND end{RUN_UNRECORDED, 0, 0};
  const QVariant outcome = query.value(first);
  if (outcome.isNull()) return end;
  const int state = outcome.toInt();
  // A stored number other than the three known states reads as failed; for example, a stored 7
  // gives RUN_FAILED with the stored counts.
  end.state = state == RUN_SUCCEEDED || state == RUN_FAILED || state == RUN_STOPPED ? state : RUN_FAILED;
  end.notSynced = query.value(first + 1).toULongLong();
  end.problems = query.value(first + 2).toULongLong();
  return end;
}

// Expects the columns in kRunColumns order: id, syncid, begin, end at 0 to 3, then the run end
// from column 4.
QList<_SYNCRUN> ReadRuns(QSqlQuery &query) {
  QList<_SYNCRUN> runs;
  while (query.next()) {
    _SYNCRUN run;
    run.id = query.value(0).toULongLong();
    run.syncid = query.value(1).toString();
    run.syncbegin = query.value(2).toString();
    run.syncend = query.value(3).toString();
    run.end = ReadRunEnd(query, 4);
    runs.append(run);
  }
  return runs;
}

}  // namespace

// A null g is read as an empty id; a failure to canonicalise it or to name its table is logged and
// rethrown as INVALID_PARAMETER.
FileDB::FileDB(const char *g) {
  try {
    guid = CanonicalProfileId(QString::fromUtf8(g ? g : ""));
    table = ProfileTableName(guid);
  } catch (...) {
    WriteLog(history::Config().log, LOG_ERROR, "[SQLITE    ] Refused a profile id that is not a UUID");
    throw INVALID_PARAMETER;
  }
  {
    // The lock is released before Initialize, which takes it again itself.
    std::lock_guard<std::mutex> lock(history::DatabaseLock());
    history::PrepareOnce();
    // A connection that does not open on this thread makes construction throw FAILED.
    if (!history::ThreadConnection().isOpen()) throw FAILED;
  }
  Initialize();
}

FileDB::~FileDB() = default;

// False on a failed prepare or run, or on any exception under the lock.
bool FileDB::Statement(const QString &statement, const BoundValues &values) {
  return Locked<bool>(false, [&](QSqlDatabase &db) { return Bound(db, statement, values); });
}

// Runs unprepared text on query and logs its error; the query keeps any result rows for the caller
// to read.
bool FileDB::Exec(QSqlQuery &query, const QString &statement) {
  if (query.exec(statement)) return true;
  history::LogError(query.lastError());
  return false;
}

void FileDB::LogError(const QSqlError &error) { history::LogError(error); }

// Called from the constructor only, with the database lock not yet held; any failed table step
// throws FAILED out of construction.
void FileDB::Initialize() {
  bool migrate = false;
  {
    std::lock_guard<std::mutex> lock(history::DatabaseLock());
    QSqlDatabase db = history::ThreadConnection();
    QSqlQuery query(db);
    version = -1;
    if (!Exec(query, QStringLiteral("PRAGMA user_version"))) throw FAILED;
    if (query.next()) version = query.value(0).toInt();
    query.finish();
    if (!Exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS sync (id unsigned big int, syncid "
                                    "varchar(256), syncbegin datetime, syncend datetime, PRIMARY "
                                    "KEY(id, syncid))")) ||
        !Exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS syncdetail (id unsigned big int, "
                                    "syncid varchar(256), filepath text, length unsigned big int, "
                                    "synced datetime, PRIMARY KEY(id, syncid, filepath))")) ||
        !Exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS leftover (syncid varchar(256), "
                                    "folder text, PRIMARY KEY(syncid, folder))")) ||
        !Exec(query, QStringLiteral("CREATE TABLE IF NOT EXISTS leftovernote (syncid "
                                    "varchar(256), folder text, note text, PRIMARY KEY(syncid, "
                                    "folder, note))")))
      throw FAILED;
    // Runs on every start, so a database written by an older program gains the outcome columns
    // before any run is read or ended.
    if (!AddRunEndColumns(db)) throw FAILED;
    // The merge of other id spellings runs only when history::FirstInitialize reports true, inside
    // this lock.
    if (history::FirstInitialize()) MoveOldSpellings(db);
    // Without a profile table the migration is due only when user_version is 0 or below, including
    // the -1 of an unreadable version.
    if (table.isEmpty()) {
      migrate = version <= 0;
    } else if (!Exec(query, "CREATE TABLE IF NOT EXISTS " + table +
                                " (id varchar(256) PRIMARY KEY, length unsigned bit int, moddate "
                                "datetime, lastsync datetime)")) {
      throw FAILED;
    }
  }
  // The migration takes the lock itself, on its own thread when a dialog shows it.
  if (migrate) RunMigration();
}

bool FileDB::AddRunEndColumns(QSqlDatabase &db) {
  QSqlQuery query(db);
  if (!Exec(query, QStringLiteral("PRAGMA table_info(sync)"))) return false;
  QStringList have;
  while (query.next()) have << query.value(1).toString();
  query.finish();
  // Older runs keep null here, and older programs name their columns, so a
  // database stays readable both ways.
  const std::pair<const char *, const char *> columns[] = {
      {"outcome", "integer"}, {"notsynced", "unsigned big int"}, {"problems", "unsigned big int"}};
  for (const auto &column : columns) {
    if (have.contains(QLatin1String(column.first))) continue;
    if (!Exec(query, QStringLiteral("ALTER TABLE sync ADD COLUMN %1 %2").arg(column.first, column.second)))
      return false;
  }
  return true;
}

// Collects the distinct syncid values of both sync and syncdetail that are not 32 lower-case
// characters; the set drops duplicates, so others holds each spelling once, in no set order.
bool FileDB::OtherSpellings(QSqlDatabase &db, QStringList *others) {
  // Only spellings that may differ from the one (32 lower-case hex digits)
  // count: braces or dashes change the length, capitals the case; 32
  // lower-case characters are that spelling or no profile identifier.
  const auto other = [](const QString &id) { return id.size() != 32 || id != id.toLower(); };
  QSet<QString> found;
  QSqlQuery q(db);
  if (!Exec(q, QStringLiteral("SELECT DISTINCT syncid FROM sync WHERE syncid IS NOT NULL"))) return false;
  while (q.next())
    if (other(q.value(0).toString())) found.insert(q.value(0).toString());
  q.finish();
  // The details hold a row per file of every run: their spellings are found
  // by hopping along the key (id, syncid, ...) from one value to the next, a
  // seek per run rather than a read of every row at each start. A row-value
  // bound, (id, syncid) > (?, ?), would step through every row of a run.
  QSqlQuery ids(db), spellings(db);
  // Two prepared seeks: the next run id above a bound, and the next syncid above a bound within
  // one run id.
  if (!Prepare(ids, QStringLiteral("SELECT id FROM syncdetail WHERE id > :id ORDER BY id LIMIT 1")) ||
      !Prepare(spellings, QStringLiteral("SELECT syncid FROM syncdetail WHERE id IS :id AND syncid > "
                                         ":syncid ORDER BY syncid LIMIT 1")))
    return false;
  // Null sorts first: the null run id, then every other in order.
  const QVariant kBelowAll(-std::numeric_limits<double>::infinity());
  // Starts null, so the first pass reads the details whose run id is null.
  QVariant id;
  // For example, with detail rows (1,"a"), (1,"B") and (2,"a"): pass 1 finds "B" then "a" (binary
  // order puts capitals first), pass 2 finds "a", and the next-id seek above 2 finds nothing and
  // ends the loop.
  for (;;) {
    // From below every number and text (a null syncid is no spelling).
    spellings.bindValue(":id", id);
    spellings.bindValue(":syncid", kBelowAll);
    for (;;) {
      if (!Run(spellings)) return false;
      if (!spellings.next()) break;
      const QVariant syncid = spellings.value(0);
      // The result is released before the same query is bound again with the value just read as
      // its new lower bound.
      spellings.finish();
      if (other(syncid.toString())) found.insert(syncid.toString());
      spellings.bindValue(":id", id);
      spellings.bindValue(":syncid", syncid);
    }
    spellings.finish();
    // After the null pass the seek starts below every value, giving the smallest non-null id;
    // later passes seek past the current id.
    ids.bindValue(":id", id.isNull() ? kBelowAll : id);
    if (!Run(ids)) return false;
    if (!ids.next()) break;
    id = ids.value(0);
    ids.finish();
  }
  *others = found.values();
  return true;
}

// Gives every profile its runs under one spelling: each group's runs are read, deleted and written
// back under the canonical id with new numbers, inside one transaction that is rolled back on any
// failure.
void FileDB::MoveOldSpellings(QSqlDatabase &db) {
  // Which identifiers are spelt otherwise, grouped by their one spelling.
  QHash<QString, QStringList> groups;
  {
    QStringList others;
    // A failed search leaves the database untouched.
    if (!OtherSpellings(db, &others)) return;
    for (const QString &id : others) {
      try {
        // CanonicalProfileId throws for an id that is not a profile identifier, which skips that
        // id.
        QStringList &spellings = groups[CanonicalProfileId(id)];
        // The one spelling's runs are numbered with the others.
        if (spellings.isEmpty()) spellings << CanonicalProfileId(id);
        spellings << id;
      } catch (...) {
        // Not a profile identifier: left as it is.
      }
    }
  }
  // Nothing is spelt otherwise: no transaction is opened.
  if (groups.isEmpty()) return;
  if (!db.transaction()) {
    history::LogError(db.lastError());
    return;
  }
  bool ok = true;
  // The loop stops at the first failed step, and the rollback below undoes the groups already
  // rewritten.
  for (auto group = groups.begin(); ok && group != groups.end(); ++group) {
    const QString &canonical = group.key();
    QStringList marks;
    // One placeholder per spelling, :s0 to :sN, so the IN list is bound rather than spliced.
    for (int i = 0; i < group.value().size(); ++i) marks << QStringLiteral(":s%1").arg(i);
    const QString in = " IN (" + marks.join(',') + ")";
    auto bindSpellings = [&](QSqlQuery &q) {
      for (int i = 0; i < group.value().size(); ++i) q.bindValue(marks[i], group.value()[i]);
    };
    struct RunRow {
      uint64_t id;
      QString syncid, begin, end;
      QVariant outcome, notSynced, problems;
    };
    struct DetailRow {
      uint64_t id;
      QString syncid, filepath, synced;
      QVariant length;
    };
    std::vector<RunRow> runs;
    std::vector<DetailRow> details;
    QSqlQuery q(db);
    // Runs are read in start order, so the new numbers follow the order in which the runs began.
    ok = Prepare(q, QStringLiteral("SELECT %1 FROM sync WHERE syncid").arg(kRunColumns) + in +
                        " ORDER BY syncbegin, id");
    if (ok) bindSpellings(q);
    ok = ok && Run(q);
    while (ok && q.next())
      runs.push_back({q.value(0).toULongLong(), q.value(1).toString(), q.value(2).toString(),
                      q.value(3).toString(), q.value(4), q.value(5), q.value(6)});
    ok = ok && Prepare(q, "SELECT id, syncid, filepath, length, synced FROM syncdetail WHERE syncid" + in);
    if (ok) bindSpellings(q);
    ok = ok && Run(q);
    while (ok && q.next())
      details.push_back({q.value(0).toULongLong(), q.value(1).toString(), q.value(2).toString(),
                         q.value(4).toString(), q.value(3)});
    // All spellings' rows, the canonical one's included, are deleted before reinsertion, so the
    // new numbers cannot collide with old rows on the (id, syncid) keys.
    for (const char *table : {"sync", "syncdetail"}) {
      ok = ok && Prepare(q, QStringLiteral("DELETE FROM %1 WHERE syncid").arg(table) + in);
      if (ok) bindSpellings(q);
      ok = ok && Run(q);
    }
    // The runs numbered after each other; details follow their run.
    QHash<QString, uint64_t> numbers;
    uint64_t next = 0;
    // For example, spelling ABC with run 3 gives the key "ABC", a newline, then "3".
    auto key = [](const QString &syncid, uint64_t id) { return syncid + '\n' + QString::number(id); };
    ok = ok && Prepare(q, "INSERT INTO sync (id, syncid, syncbegin, syncend, outcome, notsynced, "
                          "problems) values (:id, :syncid, :syncbegin, :syncend, :outcome, "
                          ":notsynced, :problems)");
    for (size_t i = 0; ok && i < runs.size(); ++i) {
      // For example, canonical run 1 begun first and another spelling's run 1 begun later become
      // runs 1 and 2 of the canonical id.
      numbers.insert(key(runs[i].syncid, runs[i].id), ++next);
      q.bindValue(":id", U64(next));
      q.bindValue(":syncid", canonical);
      // A begin or end that read as null text is written back as SQL null rather than as empty
      // text.
      q.bindValue(":syncbegin", runs[i].begin.isNull() ? QVariant() : QVariant(runs[i].begin));
      q.bindValue(":syncend", runs[i].end.isNull() ? QVariant() : QVariant(runs[i].end));
      q.bindValue(":outcome", runs[i].outcome);
      q.bindValue(":notsynced", runs[i].notSynced);
      q.bindValue(":problems", runs[i].problems);
      ok = Run(q);
    }
    // OR REPLACE makes a detail landing on an existing (id, syncid, filepath) key overwrite that
    // row instead of failing the transaction.
    ok = ok && Prepare(q, "INSERT OR REPLACE INTO syncdetail (id, syncid, filepath, length, synced) "
                          "values (:id, :syncid, :filepath, :length, :synced)");
    for (size_t i = 0; ok && i < details.size(); ++i) {
      const DetailRow &d = details[i];
      const QString k = key(d.syncid, d.id);
      // A detail without its run keeps a number of its own past the runs.
      if (!numbers.contains(k)) numbers.insert(k, ++next);
      q.bindValue(":id", U64(numbers.value(k)));
      q.bindValue(":syncid", canonical);
      q.bindValue(":filepath", d.filepath);
      q.bindValue(":length", d.length);
      q.bindValue(":synced", d.synced);
      ok = Run(q);
    }
    if (ok)
      WriteLog(history::Config().log, LOG_MESSAGE, "[SQLITE    ] Runs of %s moved to one spelling (%s)",
               canonical.toUtf8().constData(), group.value().join(", ").toUtf8().constData());
  }
  // The transaction is committed only when every group succeeded; a failed commit is logged and
  // then rolled back.
  if (ok && db.commit()) return;
  if (ok) history::LogError(db.lastError());
  if (!db.rollback()) history::LogError(db.lastError());
}

// One more than this profile's highest run number, 1 when it has none; 0 reports any failure,
// since no run is numbered 0.
uint64_t FileDB::GetNextSyncId() {
  return Locked<uint64_t>(0, [&](QSqlDatabase &db) -> uint64_t {
    QSqlQuery q(db);
    if (!Prepare(q, "select IFNULL(MAX(id), 0) + 1 from sync where syncid = :id")) return 0;
    q.bindValue(":id", guid);
    if (!Run(q) || !q.next()) return 0;
    return q.value(0).toULongLong();
  });
}

// The end columns stay null until EndSync, so ReadRunEnd reads an unfinished run as
// RUN_UNRECORDED.
void FileDB::BeginSync(uint64_t id) {
  Statement("INSERT INTO sync (id, syncid, syncbegin) values (:id, :syncid, "
            "datetime('now','localtime'))",
            {{":id", U64(id)}, {":syncid", guid}});
}

// Stamps the end time now and stores the outcome and its two counts on this profile's run id.
void FileDB::EndSync(uint64_t id, const _RUNEND &end) {
  Statement("UPDATE sync set syncend = datetime('now','localtime'), outcome = :outcome, notsynced "
            "= :notsynced, problems = :problems where id = :id and syncid = :syncid",
            {{":outcome", end.state},
             {":notsynced", U64(end.notSynced)},
             {":problems", U64(end.problems)},
             {":id", U64(id)},
             {":syncid", guid}});
}

// One row per file and run: a second detail for the same path in the same run breaks the primary
// key, and that failure is only logged.
void FileDB::AddSyncDetail(uint64_t id, QString filepath, uint64_t length) {
  Statement(kAddDetail,
            {{":id", U64(id)}, {":syncid", guid}, {":filepath", filepath}, {":length", U64(length)}});
}

// Looks the row up by file.id and overwrites file from it; false when the table has no name, no
// row matches or a step fails.
bool FileDB::GetFile(_SYNCED_FILE &file) {
  if (table.isEmpty()) return false;
  return Locked<bool>(false, [&](QSqlDatabase &db) {
    QSqlQuery q(db);
    if (!Prepare(q, "select id, length, moddate, lastsync from " + table + " where id = :id"))
      return false;
    q.bindValue(":id", file.id);
    if (!Run(q) || !q.next()) return false;
    file.id = q.value("id").toString();
    file.length = q.value("length").toULongLong();
    file.moddate = q.value("moddate").toString();
    file.lastsync = q.value("lastsync").toString();
    return true;
  });
}

// row is called under the database lock, so it must not call another FileDB method, which would
// wait on the same non-recursive mutex.
bool FileDB::ForEachFile(const std::function<void(QSqlQuery &)> &row) {
  if (table.isEmpty()) return false;
  return Locked<bool>(false, [&](QSqlDatabase &db) {
    QSqlQuery q(db);
    // Forward-only keeps the driver from caching every row of a table that is read whole.
    q.setForwardOnly(true);
    if (!Prepare(q, "select id, length, moddate, lastsync from " + table)) return false;
    if (!Run(q)) return false;
    while (q.next()) row(q);
    // next() also returns false on a step error, which only lastError tells apart from the end of
    // the rows.
    if (!q.lastError().isValid()) return true;
    history::LogError(q.lastError());
    return false;
  });
}

// Keyed by file id; rows read before a failure are cleared, so a caller never sees a partial
// table.
bool FileDB::GetFiles(QHash<QString, _SYNCED_FILE> &rows) {
  rows.clear();
  const bool read = ForEachFile([&](QSqlQuery &q) {
    _SYNCED_FILE file;
    file.id = q.value(0).toString();
    file.length = q.value(1).toULongLong();
    file.moddate = q.value(2).toString();
    file.lastsync = q.value(3).toString();
    rows.insert(file.id, file);
  });
  if (!read) rows.clear();
  return read;
}

// The count and the read take the lock separately, so rows written in between only make the first
// sizing too small or too large.
bool FileDB::GetFileStates(FileStates &rows) {
  rows.clear();
  if (table.isEmpty()) return false;
  // Sized once up front: rows and their text (an id and a time of about 64
  // bytes each) never make the table grow row by row. Only the count: it is
  // read from the key's index, while a sum of lengths reads every row.
  uint64_t count = 0;
  // A failed count leaves count at 0, and the read goes ahead without presizing.
  Locked<bool>(false, [&](QSqlDatabase &db) {
    QSqlQuery q(db);
    if (!Exec(q, "select count(*) from " + table) || !q.next()) return false;
    count = q.value(0).toULongLong();
    return true;
  });
  const bool read = Locked<bool>(false, [&](QSqlDatabase &db) {
    // The rows straight from SQLite in UTF-8: no value of them is turned
    // into a Qt type on the way (a run reads the whole table).
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Works only with Qt's SQLite driver, whose handle carries the type name sqlite3*; any other
    // driver makes the read fail.
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection) return false;
    const QByteArray statement =
        ("select id, length, moddate, lastsync from " + table).toUtf8();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(connection, statement.constData(), -1, &raw, nullptr) != SQLITE_OK) {
      WriteLog(history::Config().log, LOG_ERROR, "[SQLITE    ] %s", sqlite3_errmsg(connection));
      // sqlite3_finalize accepts a null statement, so a prepare that produced none is also
      // covered.
      sqlite3_finalize(raw);
      return false;
    }
    // Finalises the statement on every return below.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> query(raw, sqlite3_finalize);
    // For example, 1000 rows reserve 1000 entries and 64000 bytes of text.
    rows.Reset(static_cast<size_t>(count), static_cast<size_t>(count) * 64);
    auto text = [&](int column) {
      // The text pointer is valid only until the next step, so Add must copy what it keeps; a null
      // column reads as an empty view.
      const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(query.get(), column));
      return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(query.get(), column)))
                   : std::string_view();
    };
    int step;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
      const uint64_t size = static_cast<uint64_t>(sqlite3_column_int64(query.get(), 1));
      // A row counts as synced when its lastsync text is not empty.
      rows.Add(text(0), size, text(2), !text(3).empty());
    }
    // Any step result other than SQLITE_DONE ends the read as a failure, and rows are cleared
    // below.
    if (step == SQLITE_DONE) return true;
    WriteLog(history::Config().log, LOG_ERROR, "[SQLITE    ] %s", sqlite3_errmsg(connection));
    return false;
  });
  if (!read) rows.clear();
  return read;
}

// The plain insert fails on an id that is already in the table, since id is its primary key.
bool FileDB::AddFile(const _SYNCED_FILE &file) {
  return !table.isEmpty() &&
         Statement(AddFileStatement(table),
                   {{":id", file.id}, {":length", U64(file.length)}, {":moddate", file.moddate},
                    {":lastsync", file.lastsync}});
}

// True also when no row has this id, since only the statement's success is checked.
bool FileDB::UpdateFile(const _SYNCED_FILE &file) {
  return !table.isEmpty() &&
         Statement(UpdateFileStatement(table),
                   {{":length", U64(file.length)}, {":moddate", file.moddate},
                    {":lastsync", file.lastsync}, {":id", file.id}});
}

// Writes each copied file's row and its run detail in one transaction and commits what was stored
// even when some rows failed; true only when every row and the commit succeeded.
bool FileDB::AddCopiedFiles(uint64_t id, const std::vector<_COPIED_FILE> &rows) {
  if (table.isEmpty()) return false;
  if (rows.empty()) return true;
  return Locked<bool>(false, [&](QSqlDatabase &db) {
    if (!db.transaction()) {
      history::LogError(db.lastError());
      return false;
    }
    bool ready = false;
    size_t failedRows = 0;
    QSqlError firstError;
    {
      QSqlQuery add(db), update(db), detail(db);
      ready = Prepare(add, AddFileStatement(table)) && Prepare(update, UpdateFileStatement(table)) &&
              Prepare(detail, kAddDetail);
      for (size_t i = 0; ready && i < rows.size(); ++i) {
        const _COPIED_FILE &row = rows[i];
        // The other statement covers a row that appeared or went away since
        // the compare; a failed statement only undoes itself.
        bool stored = false;
        // For example, a row seen at the compare is updated first, and an update that touches no
        // row falls back to the insert; a row not seen is inserted first, then updated if the
        // insert fails.
        if (row.hasRow) {
          BindFile(update, row.file);
          stored = update.exec() && update.numRowsAffected() > 0;
        }
        if (!stored) {
          BindFile(add, row.file);
          stored = add.exec();
          if (!stored && !row.hasRow) {
            BindFile(update, row.file);
            stored = update.exec() && update.numRowsAffected() > 0;
          }
        }
        if (!stored) {
          // Logged once for the batch below: a damaged table fails every row.
          if (!failedRows++) firstError = add.lastError().isValid() ? add.lastError() : update.lastError();
          continue;
        }
        detail.bindValue(":id", U64(id));
        detail.bindValue(":syncid", guid);
        detail.bindValue(":filepath", row.filepath);
        detail.bindValue(":length", U64(row.file.length));
        // A failed detail still counts as a failed row, while the file's own row stays written.
        if (!detail.exec() && !failedRows++) firstError = detail.lastError();
      }
    }
    if (failedRows) {
      history::LogError(firstError);
      WriteLog(history::Config().log, LOG_ERROR,
               "[SQLITE    ] %zu of %zu history rows of run %llu not written", failedRows,
               rows.size(), static_cast<unsigned long long>(id));
    }
    // A failed commit is logged and rolled back; a failed prepare skips the commit and only rolls
    // back.
    if (ready && db.commit()) return failedRows == 0;
    if (ready) history::LogError(db.lastError());
    if (!db.rollback()) history::LogError(db.lastError());
    return false;
  });
}

// A null id, or a table without a name, gives false without touching the database.
bool FileDB::DeleteFile(const char *id) {
  return !table.isEmpty() && id &&
         Statement("DELETE FROM " + table + " where id = :id", {{":id", QString::fromUtf8(id)}});
}

// Both stay 0 when there is no table or any step fails.
void FileDB::GetTotals(uint64_t &count, uint64_t &length) {
  count = 0;
  length = 0;
  if (table.isEmpty()) return;
  Locked<bool>(false, [&](QSqlDatabase &db) {
    QSqlQuery q(db);
    if (!Prepare(q, "select count(*) as cnt, sum(length) as tlength from " + table)) return false;
    if (!Run(q) || !q.next()) return false;
    count = q.value("cnt").toULongLong();
    length = q.value("tlength").toULongLong();  // null for an empty table: 0
    return true;
  });
}

// Only this profile's canonical id, with the latest begin first.
QList<_SYNCRUN> FileDB::GetSyncs() {
  return Locked<QList<_SYNCRUN>>({}, [&](QSqlDatabase &db) -> QList<_SYNCRUN> {
    QSqlQuery q(db);
    if (!Prepare(q, QStringLiteral("select %1 from sync where syncid = :syncid order by syncbegin desc")
                        .arg(kRunColumns)))
      return {};
    q.bindValue(":syncid", guid);
    if (!Run(q)) return {};
    return ReadRuns(q);
  });
}

// Every profile's runs, with the latest begin first.
QList<_SYNCRUN> FileDB::GetAllSyncs() {
  return Locked<QList<_SYNCRUN>>({}, [&](QSqlDatabase &db) -> QList<_SYNCRUN> {
    QSqlQuery q(db);
    if (!Prepare(q, QStringLiteral("select %1 from sync order by syncbegin desc").arg(kRunColumns)))
      return {};
    if (!Run(q)) return {};
    return ReadRuns(q);
  });
}

// Details of one run, the latest synced first; a syncid that is not a profile identifier is used
// as it stands.
QList<_SYNCDETAIL> FileDB::GetSyncDetails(const _SYNCRUN &run) {
  return Locked<QList<_SYNCDETAIL>>({}, [&](QSqlDatabase &db) -> QList<_SYNCDETAIL> {
    QSqlQuery q(db);
    if (!Prepare(q, "select filepath, length, synced from syncdetail where id = :id and syncid "
                    "= :syncid order by synced desc"))
      return {};
    q.bindValue(":id", U64(run.id));
    // A run named by any spelling of its profile's identifier.
    QString syncid = run.syncid;
    try {
      syncid = CanonicalProfileId(run.syncid);
    } catch (...) {
    }
    q.bindValue(":syncid", syncid);
    if (!Run(q)) return {};
    QList<_SYNCDETAIL> details;
    while (q.next()) {
      _SYNCDETAIL d;
      d.filepath = q.value(0).toString();
      d.length = q.value(1).toULongLong();
      d.synced = q.value(2).toString();
      details.append(d);
    }
    return details;
  });
}

// Folders read before a failure are cleared.
bool FileDB::GetLeftoverFolders(std::vector<std::string> &folders) {
  folders.clear();
  if (table.isEmpty()) return false;
  const bool read = Locked<bool>(false, [&](QSqlDatabase &db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Prepare(q, "select folder from leftover where syncid = :syncid")) return false;
    q.bindValue(":syncid", guid);
    if (!Run(q)) return false;
    while (q.next()) folders.push_back(q.value(0).toString().toStdString());
    return true;
  });
  if (!read) folders.clear();
  return read;
}

// A folder already listed is left as it is and still gives true.
bool FileDB::AddLeftoverFolder(const std::string &folder) {
  return !table.isEmpty() &&
         Statement("INSERT OR IGNORE INTO leftover (syncid, folder) values (:syncid, :folder)",
                   {{":syncid", guid}, {":folder", QString::fromStdString(folder)}});
}

// Both deletes always run, notes first, without a transaction; true only when both succeeded.
bool FileDB::RemoveLeftoverFolder(const std::string &folder) {
  if (table.isEmpty()) return false;
  const BoundValues values{{":syncid", guid}, {":folder", QString::fromStdString(folder)}};
  return Locked<bool>(false, [&](QSqlDatabase &db) {
    const bool notes =
        Bound(db, "DELETE FROM leftovernote where syncid = :syncid and folder = :folder", values);
    return Bound(db, "DELETE FROM leftover where syncid = :syncid and folder = :folder", values) &&
           notes;
  });
}

// Notes are paired with their folder; notes read before a failure are cleared.
bool FileDB::GetLeftoverNotes(std::vector<std::pair<std::string, std::string>> &notes) {
  notes.clear();
  if (table.isEmpty()) return false;
  const bool read = Locked<bool>(false, [&](QSqlDatabase &db) {
    // A note without its folder would be handed back for good, yet no
    // listing of the folder ever comes to settle it.
    Bound(db,
          "DELETE FROM leftovernote where syncid = :syncid and folder not in (select folder from "
          "leftover where syncid = :owner)",
          {{":syncid", guid}, {":owner", guid}});
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Prepare(q, "select folder, note from leftovernote where syncid = :syncid")) return false;
    q.bindValue(":syncid", guid);
    if (!Run(q)) return false;
    while (q.next())
      notes.emplace_back(q.value(0).toString().toStdString(), q.value(1).toString().toStdString());
    return true;
  });
  if (!read) notes.clear();
  return read;
}

// A note already stored for the folder is ignored and still gives true.
bool FileDB::AddLeftoverNote(const std::string &folder, const std::string &note) {
  return !table.isEmpty() &&
         Statement("INSERT OR IGNORE INTO leftovernote (syncid, folder, note) values (:syncid, "
                   ":folder, :note)",
                   {{":syncid", guid},
                    {":folder", QString::fromStdString(folder)},
                    {":note", QString::fromStdString(note)}});
}

// Replaces the folder's notes with notes; an empty set leaves the folder none.
bool FileDB::SetLeftoverNotes(const std::string &folder, const std::set<std::string> &notes) {
  if (table.isEmpty()) return false;
  const QString path = QString::fromStdString(folder);
  return Locked<bool>(false, [&](QSqlDatabase &db) {
    // All or nothing: a write that fails, or a run that ends in between,
    // leaves the folder the notes it had, never none of them.
    if (!db.transaction()) {
      history::LogError(db.lastError());
      return false;
    }
    bool done = Bound(db, "DELETE FROM leftovernote where syncid = :syncid and folder = :folder",
                      {{":syncid", guid}, {":folder", path}});
    for (auto note = notes.begin(); done && note != notes.end(); ++note)
      done = Bound(db,
                   "INSERT OR IGNORE INTO leftovernote (syncid, folder, note) values (:syncid, "
                   ":folder, :note)",
                   {{":syncid", guid}, {":folder", path}, {":note", QString::fromStdString(*note)}});
    if (done && db.commit()) return true;
    if (done) history::LogError(db.lastError());
    if (!db.rollback()) history::LogError(db.lastError());
    return false;
  });
}

// Drops the profile table and deletes this profile's notes, leftovers and details, each even when
// an earlier step failed; the rows of sync stay, so GetAllSyncs still lists these runs, and the
// result is not reported.
void FileDB::DropProfile() {
  Locked<bool>(false, [&](QSqlDatabase &db) {
    if (!table.isEmpty()) {
      QSqlQuery drop(db);
      Exec(drop, "DROP TABLE " + table);
    }
    const bool notes = Bound(db, "DELETE FROM leftovernote where syncid = :id", {{":id", guid}});
    const bool leftovers =
        Bound(db, "DELETE FROM leftover where syncid = :id", {{":id", guid}}) && notes;
    return Bound(db, "DELETE FROM syncdetail where syncid = :id", {{":id", guid}}) && leftovers;
  });
}

// Also under the lock: with one connection per thread, a VACUUM beside another
// thread's statement would fail as busy.
void FileDB::Vacuum() {
  // The result is not reported; a failure is only logged.
  Locked<bool>(false, [&](QSqlDatabase &db) {
    QSqlQuery q(db);
    return Exec(q, QStringLiteral("VACUUM"));
  });
}
