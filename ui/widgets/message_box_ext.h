#pragma once
// QMessageBoxExt: a message box that any thread can show and wait for. On the
// GUI thread it runs the box at once; on another thread it asks its owner (a
// GUI-thread object with the slot __OnShowMBEx(QMessageBoxExt *) that calls
// ExecAndRelease) to run it, and blocks until the box was answered.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include "common/semaphore.h"

class QMessageBoxExt : public QObject {
  Q_OBJECT

 public:
  // The owner becomes the parent when it lives on the calling thread; the
  // signal ShowMBEx is connected to its __OnShowMBEx either way.
  explicit QMessageBoxExt(QObject *owner);
  ~QMessageBoxExt() override;

  // Each only stores its value for the next Exec. The caller's thread.
  void SetText(const QString &text);
  void SetInformativeText(const QString &text);
  void SetDetailedText(const QString &text);      // plain text
  void SetHtmlDetailedText(const QString &html);  // shown rendered in the details area
  void SetStandardButtons(QMessageBox::StandardButtons buttons);
  void SetDefaultButton(QMessageBox::StandardButton button);

  // Runs the box and returns the button chosen (a QMessageBox::StandardButton
  // value). Any thread. Off the GUI thread without an owner to run it, no box
  // can be shown: 0 (QMessageBox::NoButton) is returned at once.
  int Exec();
  // Runs the box, stores the answer and wakes the waiting Exec. The owner's
  // __OnShowMBEx on the GUI thread only; touches this object no more after.
  void ExecAndRelease();

 signals:
  void ShowMBEx(QMessageBoxExt *box);

 private:
  int BuildAndRun();

  QString text_;
  QString informativeText_;
  QString detailedText_;
  QString htmlDetailedText_;
  QMessageBox::StandardButtons buttons_ = QMessageBox::NoButton;
  QMessageBox::StandardButton defaultButton_ = QMessageBox::NoButton;
  Semaphore semaphore_;
  int result_ = 0;
  bool connected_ = false;  // ShowMBEx reaches an owner's slot
};

// The box QMessageBoxExt runs: at least 640 pixels wide, and a details area
// that shows HTML rendered.
class QMessageBoxExtImpl : public QMessageBox {
 public:
  explicit QMessageBoxExtImpl(QWidget *parent);
  // Shows the HTML in the details area (which setDetailedText creates).
  void SetHtmlDetails(const QString &html);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void FillDetails();
  void HoldMinimumWidth();

  QString html_;
  QPointer<QLayout> widthHeldIn_;
};
