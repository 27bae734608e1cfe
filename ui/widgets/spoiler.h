#pragma once
// Spoiler: a collapsible section header (arrow button with a title and a
// line) that animates the height of a separate content area open and closed.
// The caller places ContentArea() in its own layout right under the header.
#include <QFrame>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

class Spoiler : public QWidget {
  Q_OBJECT

 public:
  // A locked spoiler, once opened, stays open.
  Spoiler(QWidget *parent, bool locked);

  void SetTitle(const QString &title);
  QScrollArea *ContentArea() { return contentArea_; }
  // Gives the content area its layout (deleting the earlier one) and sets the
  // animations' heights from the layout's preferred height.
  void SetContentLayout(QLayout *layout);
  // Opens the section as if the user had clicked it.
  void Expand();

 public slots:
  void clicked(bool checked);

 private:
  void Run(bool open);

  // Every part is a Qt child: the content area moves into the caller's layout
  // and may be deleted by the caller's widgets before or after the spoiler.
  bool locked_;
  QHBoxLayout *layout_;
  QToolButton *button_;
  QFrame *line_;
  QScrollArea *contentArea_;
  QParallelAnimationGroup *animation_;
  int animationDuration_ = 300;
};
