#include "ui/widgets/message_box_ext.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <QTextEdit>
#include <QThread>

#include "ui/widgets/offered_link.h"

namespace {

const char kOwnerSlot[] = "__OnShowMBEx(QMessageBoxExt*)";
constexpr int kMinimumWidth = 640;

bool OnGuiThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return app && app->thread() == QThread::currentThread();
}

}  // namespace

QMessageBoxExt::QMessageBoxExt(QObject *owner) {
  qRegisterMetaType<QMessageBoxExt *>("QMessageBoxExt*");
  if (!owner) return;
  // Qt parents only within one thread; across threads the box just has no parent window.
  if (owner->thread() == QThread::currentThread()) setParent(owner);
  if (owner->metaObject()->indexOfSlot(kOwnerSlot) >= 0)
    connected_ = static_cast<bool>(connect(this, SIGNAL(ShowMBEx(QMessageBoxExt *)), owner,
                                           SLOT(__OnShowMBEx(QMessageBoxExt *))));
}

QMessageBoxExt::~QMessageBoxExt() {
  if (parent() && connected_)
    disconnect(this, SIGNAL(ShowMBEx(QMessageBoxExt *)), parent(),
               SLOT(__OnShowMBEx(QMessageBoxExt *)));
}

void QMessageBoxExt::SetText(const QString &text) { text_ = text; }
void QMessageBoxExt::SetInformativeText(const QString &text) { informativeText_ = text; }
void QMessageBoxExt::SetDetailedText(const QString &text) { detailedText_ = text; }
void QMessageBoxExt::SetHtmlDetailedText(const QString &html) { htmlDetailedText_ = html; }
void QMessageBoxExt::SetStandardButtons(QMessageBox::StandardButtons buttons) { buttons_ = buttons; }
void QMessageBoxExt::SetDefaultButton(QMessageBox::StandardButton button) { defaultButton_ = button; }

int QMessageBoxExt::Exec() {
  if (OnGuiThread()) return BuildAndRun();
  // Without an owner's slot nothing would ever release the wait.
  if (!connected_ || !QCoreApplication::instance()) return QMessageBox::NoButton;
  emit ShowMBEx(this);
  semaphore_.Wait();
  return result_;
}

void QMessageBoxExt::ExecAndRelease() {
  result_ = BuildAndRun();
  semaphore_.Post();  // the waiting thread may destroy this object from here on
}

int QMessageBoxExt::BuildAndRun() {
  QMessageBoxExtImpl box(qobject_cast<QWidget *>(parent()));
  box.setText(text_);
  box.setInformativeText(informativeText_);
  box.setDetailedText(detailedText_);
  if (!htmlDetailedText_.isEmpty()) box.SetHtmlDetails(htmlDetailedText_);
  box.setStandardButtons(buttons_);
  box.setDefaultButton(defaultButton_);
  RouteLinks(&box);
  return box.exec();
}

QMessageBoxExtImpl::QMessageBoxExtImpl(QWidget *parent) : QMessageBox(parent) {
  setMinimumWidth(kMinimumWidth);
}

void QMessageBoxExtImpl::HoldMinimumWidth() {
  // QMessageBox fixes its own size from its layout's minimum (and rebuilds the
  // layout when texts are set), so the width is held by a spacer across the
  // current layout's columns.
  auto *grid = qobject_cast<QGridLayout *>(layout());
  if (!grid || grid == widthHeldIn_) return;
  grid->addItem(new QSpacerItem(kMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
  widthHeldIn_ = grid;
}

void QMessageBoxExtImpl::SetHtmlDetails(const QString &html) {
  html_ = html;
  setDetailedText(html);  // makes the details area
  FillDetails();
}

void QMessageBoxExtImpl::showEvent(QShowEvent *event) {
  HoldMinimumWidth();
  QMessageBox::showEvent(event);
  FillDetails();
}

void QMessageBoxExtImpl::FillDetails() {
  if (html_.isEmpty()) return;
  QTextEdit *details = findChild<QTextEdit *>();
  if (!details) return;
  details->clear();
  details->insertHtml(html_);
}
