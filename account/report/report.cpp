/*
 * A dialog with two sortable columns (file, reason), an optional run label above them and an OK
 * button that accepts. Every reason passes through HideSecrets before it is shown. Calls from
 * other threads are queued to the dialog's thread, and only there is the tree changed. rows_ is
 * counted atomically at the moment of the call, so ShowIfNotEmpty also counts rows still in the
 * queue. fileRows_ maps a path to the single row SetFileOutcome keeps for it and is touched only
 * on the dialog's thread.
 */
#include "account/report/report.h"

#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/http/hide_secrets.h"

namespace {

// A cell's text, and the whole text as its tooltip however narrow the column:
// escaped rich text, which also wraps a long reason.
void SetCell(QTreeWidgetItem *row, int column, const QString &text) {
  row->setText(column, text);
  // Escaped, so a path or reason that contains '<' shows as text instead of being read as markup.
  row->setToolTip(column, QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()));
}

// A reason may quote a server's answer or a request: no secret is shown.
QString WithoutSecrets(const QString &reason) {
  return QString::fromStdString(HideSecrets(reason.toStdString()));
}

}  // namespace

Report::Report(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("Report");
  resize(573, 397);
  setWindowIcon(QIcon(":/quillfern/Resources/SyncNow.png"));
  auto *layout = new QVBoxLayout(this);
  layout->setSpacing(6);
  layout->setContentsMargins(11, 11, 11, 11);
  ctlRun_ = new QLabel(this);
  ctlRun_->setObjectName("ctlRun");
  ctlRun_->setTextFormat(Qt::PlainText);
  ctlRun_->setWordWrap(true);
  ctlRun_->hide();
  layout->addWidget(ctlRun_);
  ctlReport_ = new QTreeWidget(this);
  ctlReport_->setObjectName("ctlReport");
  ctlReport_->setColumnCount(2);
  ctlReport_->setSortingEnabled(true);
  ctlReport_->setRootIsDecorated(false);
  layout->addWidget(ctlReport_);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch();
  btnOK_ = new QPushButton(this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  buttons->addWidget(btnOK_);
  layout->addLayout(buttons);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  ctlReport_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ctlReport_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  RetranslateUi();
  // Starts hidden; ShowIfNotEmpty decides at the end of the run whether it is ever shown.
  hide();
}

void Report::AddRow(QString path, QString reason) {
  // Counted before the row is queued, so a row still on its way already keeps ShowIfNotEmpty from
  // deleting the dialog.
  rows_.fetch_add(1);
  reason = WithoutSecrets(reason);
  if (QThread::currentThread() == thread()) {
    InsertRow(path, reason);
    return;
  }
  // The lambda holds copies of path and reason; queued calls run on the dialog's thread in the
  // order they were made.
  QMetaObject::invokeMethod(
      this, [this, path, reason] { InsertRow(path, reason); }, Qt::QueuedConnection);
}

void Report::SetFileOutcome(QString path, QString reason) {
  reason = WithoutSecrets(reason);
  if (QThread::currentThread() == thread()) {
    ApplyFileOutcome(path, reason);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, path, reason] { ApplyFileOutcome(path, reason); }, Qt::QueuedConnection);
}

void Report::ApplyFileOutcome(const QString &path, const QString &reason) {
  const auto known = fileRows_.find(path);
  if (known == fileRows_.end()) {
    // An empty reason for a path with no row: there is nothing to remove, and no row is made.
    if (reason.isEmpty()) return;
    rows_.fetch_add(1);
    fileRows_.insert(path, InsertRow(path, reason));
    return;
  }
  if (reason.isEmpty()) {
    // Deleting the item takes it out of the tree; the map entry and the count go with it.
    delete known.value();
    fileRows_.erase(known);
    rows_.fetch_sub(1);
    return;
  }
  SetCell(known.value(), 1, reason);
}

QTreeWidgetItem *Report::InsertRow(const QString &path, const QString &reason) {
  auto *row = new QTreeWidgetItem(ctlReport_);
  SetCell(row, 0, path);
  SetCell(row, 1, reason);
  return row;
}

void Report::SetRun(const QString &profile, const QString &started) {
  profile_ = profile;
  started_ = started;
  RetranslateUi();
  ctlRun_->show();
}

void Report::ShowIfNotEmpty() {
  if (rows_.load() > 0)
    show();
  else
    deleteLater();
}

void Report::RetranslateUi() {
  setWindowTitle(tr("Sync Report"));
  ctlRun_->setText(tr("%1 - run started %2").arg(profile_, started_));
  ctlReport_->setHeaderLabels({tr("File"), tr("Reason")});
  btnOK_->setText(tr("OK"));
}

void Report::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(event);
}
