#pragma once
// ProgressBarExt: a progress bar that paints its own text ("%p" stands for the
// percentage) and a second, translucent band over the bar (the main window
// shows the reading side of a transfer in it).
#include <QProgressBar>
#include <QRect>
#include <QString>

class ProgressBarExt : public QProgressBar {
  Q_OBJECT

 public:
  explicit ProgressBarExt(QWidget *parent);

  // Each stores its value and asks for a repaint.
  void SetText(const QString &text);
  void SetSecondaryMinimum(int minimum);
  void SetSecondaryMaximum(int maximum);
  void SetSecondaryValue(int value);
  QString Text() const { return text_; }
  int SecondaryValue() const { return secondaryValue_; }

  // The percentage of value in [minimum, maximum]: 0 for an empty range. Ranges
  // above 2147483 are scaled down by 1000 first, as the bar's own text does.
  static int64_t Percent(int minimum, int maximum, int value);
  // The text with every "%p" (case-sensitive) replaced by the percentage.
  static QString OverlayText(const QString &text, int minimum, int maximum, int value);
  // The part of `area` the second band covers: from its left edge, in
  // proportion to the value within the range; empty for an empty range.
  static QRect BandRect(const QRect &area, int minimum, int maximum, int value);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int secondaryMinimum_ = 0;
  int secondaryMaximum_ = 100;
  int secondaryValue_ = 0;
  QString text_;
};
