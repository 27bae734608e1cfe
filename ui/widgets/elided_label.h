#pragma once
// ElidedLabel: a one-line plain-text label that fits any width: a text wider
// than the label is drawn cut with "…" and shown whole in its tooltip. Its
// minimum width is small, so a layout may narrow it instead of clipping the
// text. The text is set with QLabel::setText as usual.
#include <QLabel>

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget *parent = nullptr);

  // The text as drawn at the label's present width.
  QString ShownText() const;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool event(QEvent *event) override;
};
