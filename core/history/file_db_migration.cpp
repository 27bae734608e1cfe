// Rebuilding the file tables of an older history database (user version 0)
// with the length column, behind a modal progress dialog.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QStyle>
#include <QThread>
#include <QVariant>

#include <mutex>
#include <vector>

#include "common/write_log.h"
#include "platform/os/private_files.h"
#include "core/history/file_db.h"
#include "core/history/history_store.h"

namespace {

// A table name from the database file itself, quoted so it stays one name.
QString Quoted(QString name) { return '"' + name.replace('"', QStringLiteral("\"\"")) + '"'; }

// Keeps the file as it was before its first migration, apart from the ".bak"
// that every start refreshes. An existing copy is never replaced. The
// write-ahead log is emptied into the file first, so the copy holds every row.
void KeepPreMigrationCopy(QSqlDatabase &db) {
  const QString file = history::DatabaseFile();
  const QString copy = history::PreMigrationFile();
  // A link in the copy's place is no copy: it is replaced, never written through.
  const bool kept = QFile::exists(copy) && !IsSymbolicLink(QFile::encodeName(copy).toStdString());
  if (kept || !QFile::exists(file)) return;
  {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) history::LogError(q.lastError());
  }
  if (!CopyPrivateFile(QFile::encodeName(file).toStdString(), QFile::encodeName(copy).toStdString()))
    WriteLog(history::Config().log, LOG_ERROR, "[SQLITE    ] Cannot copy %s",
             copy.toUtf8().constData());
}

QWidget *DialogParent() {
  const HistoryConfig c = history::Config();
  return c.window ? c.window() : nullptr;
}

void CentreOnPrimaryScreen(QWidget &widget) {
  if (QScreen *screen = QGuiApplication::primaryScreen())
    widget.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, widget.size(),
                                           screen->availableGeometry()));
}

}  // namespace

bool FileDB::RebuildTable(QSqlDatabase &db, const QString &name) {
  const QString t = Quoted(name);
  if (!db.transaction()) {
    history::LogError(db.lastError());
    return false;
  }
  struct Row {
    QString id, moddate, lastsync;
  };
  std::vector<Row> rows;
  bool ok;
  {
    QSqlQuery q(db);
    ok = Exec(q, "select id, moddate, lastsync from " + t);
    while (ok && q.next())
      rows.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
  }
  if (ok) {
    QSqlQuery q(db);
    ok = Exec(q, "DROP TABLE " + t);
  }
  if (ok) {
    QSqlQuery q(db);
    ok = Exec(q, "CREATE TABLE IF NOT EXISTS " + t +
                     " (id varchar(256) PRIMARY KEY, length unsigned bit int, moddate datetime, "
                     "lastsync datetime)");
  }
  if (ok) {
    QSqlQuery q(db);
    ok = q.prepare("INSERT INTO " + t +
                   " (id, length, moddate, lastsync) values (:id, :length, :moddate, :lastsync)");
    if (!ok) history::LogError(q.lastError());
    for (size_t i = 0; ok && i < rows.size(); ++i) {
      q.bindValue(":id", rows[i].id);
      q.bindValue(":length", QVariant::fromValue<qulonglong>(0));
      q.bindValue(":moddate", rows[i].moddate);
      q.bindValue(":lastsync", rows[i].lastsync);
      if (!q.exec()) {
        history::LogError(q.lastError());
        ok = false;
      }
    }
  }
  if (ok && !db.commit()) {
    history::LogError(db.lastError());
    ok = false;
  }
  // A failed table is back as it was; the caller drops it.
  if (!ok && !db.rollback()) history::LogError(db.lastError());
  return ok;
}

void FileDB::MigrateProfileTable() {
  migrated = false;
  const auto step = [this](int percent) {
    WriteLog(history::Config().log, LOG_DEBUG, "[SQLITE    ] Migrate progress %d", percent);
    emit MigrateProgress(percent);
  };
  try {
    std::lock_guard<std::mutex> lock(history::DatabaseLock());
    QSqlDatabase db = history::ThreadConnection();
    int current = -1;
    {
      QSqlQuery q(db);
      if (Exec(q, QStringLiteral("PRAGMA user_version")) && q.next()) current = q.value(0).toInt();
    }
    if (current > 0) {
      migrated = true;  // another object migrated it meanwhile
    } else {
      WriteLog(history::Config().log, LOG_MESSAGE, "[SQLITE    ] Migrate database from %d to %d",
               version, 1);
      KeepPreMigrationCopy(db);
      QStringList tables;
      bool listed;
      {
        QSqlQuery q(db);
        listed = Exec(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' and "
                                        "name like 'qf_%'"));
        while (listed && q.next()) tables << q.value(0).toString();
      }
      if (listed) {
        step(0);
        const int n = tables.size();
        int total = 0;
        QStringList failed;
        for (const QString &t : tables) {
          if (RebuildTable(db, t)) {
            total += 100;
            step(total / (n + 1));
          } else {
            failed << t;
          }
        }
        for (const QString &t : QStringList(failed)) {
          QSqlQuery q(db);
          if (Exec(q, "DROP TABLE " + Quoted(t))) failed.removeOne(t);
        }
        migrated = failed.isEmpty();
      }
      // Marked migrated whatever the outcome: the migration runs once.
      QSqlQuery q(db);
      Exec(q, QStringLiteral("PRAGMA user_version = 1"));
    }
  } catch (...) {
    migrated = false;
  }
  step(100);  // also closes the dialog when the list could not be read
}

void FileDB::RunMigration() {
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) {
    // No dialog to show: migrate right here.
    MigrateProfileTable();
    if (!migrated)
      WriteLog(history::Config().log, LOG_ERROR, "[SQLITE    ] Migration failed; the old data is in %s",
               history::PreMigrationFile().toUtf8().constData());
    return;
  }
  QWidget *parent = DialogParent();
  QProgressDialog dialog(parent);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setCancelButton(nullptr);
  dialog.setLabelText(tr("Migrate database.."));
  dialog.setRange(0, 100);
  CentreOnPrimaryScreen(dialog);

  QThread worker;
  QThread *home = thread();
  moveToThread(&worker);
  connect(&worker, &QThread::finished, &dialog, &QDialog::accept);
  connect(&worker, &QThread::started, this, &FileDB::MigrateProfileTable);
  // Once migrated, the object goes home and the thread ends.
  connect(&worker, &QThread::started, this, [this, home, &worker] {
    moveToThread(home);
    worker.quit();
  });
  connect(this, &FileDB::MigrateProgress, &dialog, &QProgressDialog::setValue);
  worker.start(QThread::InheritPriority);
  // The GUI thread holds no database lock here: its event loop runs freely.
  dialog.exec();
  worker.wait();
  disconnect(this, &FileDB::MigrateProgress, &dialog, &QProgressDialog::setValue);

  if (!migrated) {
    QMessageBox box(parent);
    box.setTextFormat(Qt::RichText);
    box.setText(tr("Due to migration failure. Some of your sync data will reset to initial state."));
    box.setDetailedText(
        tr("Previous sync data still remains %1.\n\nIt would be helpful to us if you send us file "
           "with tickets on Quillfern support and you'll be noticed as soon as possible.\n\nIf you "
           "don't want, please re-sync all of your profile to build proper database.")
            .arg(history::PreMigrationFile()));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.adjustSize();
    CentreOnPrimaryScreen(box);
    box.exec();
  }
}
