#pragma once
// The report of one sync run: one row per file the run filtered or failed to
// copy, with the reason. Made hidden by the window at the start of a run,
// filled by the engine's threads, shown at the end when it holds a row.
#include <QDialog>
#include <atomic>

class QLabel;
class QPushButton;
class QTreeWidget;

class Report : public QDialog {
  Q_OBJECT
 public:
  explicit Report(QWidget *parent = nullptr);

  // Adds a row (path, reason). Any thread: rows from other threads reach the
  // tree through a queued call, in the order they were added.
  Q_INVOKABLE void AddRow(QString path, QString reason);
  // GUI thread, after the run: shows the dialog (modeless) when a row was
  // added, otherwise deletes it later.
  Q_INVOKABLE void ShowIfNotEmpty();
  // GUI thread: names the run the rows belong to, above them: the profile's
  // display name and when the run started (a text in the system's format).
  void SetRun(const QString &profile, const QString &started);
  // GUI thread: the translated texts.
  void RetranslateUi();

  bool HasRows() const { return hasRows_.load(); }
  QTreeWidget *Tree() const { return ctlReport_; }
  QLabel *RunLabel() const { return ctlRun_; }

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void InsertRow(const QString &path, const QString &reason);

  QLabel *ctlRun_ = nullptr;  // hidden until SetRun
  QString profile_, started_;
  QTreeWidget *ctlReport_ = nullptr;
  QPushButton *btnOK_ = nullptr;
  std::atomic<bool> hasRows_{false};
};
