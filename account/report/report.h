#pragma once
// The report of one sync run: one row per file the run filtered or failed to
// copy, with the reason. Made hidden by the window at the start of a run,
// filled by the engine's threads, shown at the end when it holds a row.
#include <QDialog>
#include <QHash>
#include <atomic>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class Report : public QDialog {
  Q_OBJECT
 public:
  explicit Report(QWidget *parent = nullptr);

  // Adds a row (path, reason). Any thread: rows from other threads reach the
  // tree through a queued call, in the order they were added.
  Q_INVOKABLE void AddRow(QString path, QString reason);
  // The one row of a file the run failed to copy, keyed by its path: added,
  // or given the newer reason; an empty reason removes it (the file was
  // copied after all), so the report shows each file's last outcome. Any
  // thread, applied in call order.
  Q_INVOKABLE void SetFileOutcome(QString path, QString reason);
  // GUI thread, after the run: shows the dialog (modeless) when a row was
  // added, otherwise deletes it later.
  Q_INVOKABLE void ShowIfNotEmpty();
  // GUI thread: names the run the rows belong to, above them: the profile's
  // display name and when the run started (a text in the system's format).
  void SetRun(const QString &profile, const QString &started);
  // GUI thread: the translated texts.
  void RetranslateUi();

  bool HasRows() const { return rows_.load() > 0; }
  QTreeWidget *Tree() const { return ctlReport_; }
  QLabel *RunLabel() const { return ctlRun_; }

 protected:
  void changeEvent(QEvent *event) override;

 private:
  QTreeWidgetItem *InsertRow(const QString &path, const QString &reason);
  void ApplyFileOutcome(const QString &path, const QString &reason);

  QLabel *ctlRun_ = nullptr;  // hidden until SetRun
  QString profile_, started_;
  QTreeWidget *ctlReport_ = nullptr;
  QPushButton *btnOK_ = nullptr;
  // Rows added or on their way (AddRow counts at once, from any thread).
  std::atomic<int> rows_{0};
  QHash<QString, QTreeWidgetItem *> fileRows_;  // SetFileOutcome's rows (GUI thread)
};
