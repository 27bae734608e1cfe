/*
 * A progress bar that draws the caller's text, with "%p" replaced by the whole percent of the main
 * range, and a translucent band for a second range. Each setter stores its value and asks for a
 * repaint; paintEvent lets QProgressBar draw first, then lays the band and the text over it.
 */
#include "ui/widgets/progress_bar_ext.h"

#include <QPaintEvent>
#include <QPainter>

ProgressBarExt::ProgressBarExt(QWidget *parent) : QProgressBar(parent) {
  setFormat(QString());  // the base class draws no text of its own
}

void ProgressBarExt::SetText(const QString &text) {
  text_ = text;
  update();
}

void ProgressBarExt::SetSecondaryMinimum(int minimum) {
  secondaryMinimum_ = minimum;
  update();
}

void ProgressBarExt::SetSecondaryMaximum(int maximum) {
  secondaryMaximum_ = maximum;
  update();
}

void ProgressBarExt::SetSecondaryValue(int value) {
  secondaryValue_ = value;
  update();
}

int64_t ProgressBarExt::Percent(int minimum, int maximum, int value) {
  int64_t range = static_cast<int64_t>(maximum) - minimum;
  int64_t done = static_cast<int64_t>(value) - minimum;
  // Large ranges are scaled down together: 0 to 3,000,000 at 1,500,000 becomes 3000 and 1500,
  // which is 50.
  if (range > 2147483) {
    range /= 1000;
    done /= 1000;
  }
  // An empty or inverted range reads 0 rather than dividing by zero.
  if (range <= 0) return 0;
  return done * 100 / range;
}

QString ProgressBarExt::OverlayText(const QString &text, int minimum, int maximum, int value) {
  QString result = text;
  return result.replace(QLatin1String("%p"), QString::number(Percent(minimum, maximum, value)),
                        Qt::CaseSensitive);
}

QRect ProgressBarExt::BandRect(const QRect &area, int minimum, int maximum, int value) {
  const int64_t range = static_cast<int64_t>(maximum) - minimum;
  // With no range the band has no width.
  if (range <= 0) return QRect(area.topLeft(), QSize(0, area.height()));
  int64_t done = static_cast<int64_t>(value) - minimum;
  // Clamped so the band stays within the area: a 200-pixel area with range 10 and value 3 gives 60
  // pixels.
  done = qBound<int64_t>(0, done, range);
  const int64_t width = static_cast<int64_t>(area.width()) * done / range;
  return QRect(area.left(), area.top(), static_cast<int>(width), area.height());
}

void ProgressBarExt::paintEvent(QPaintEvent *event) {
  QProgressBar::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  QColor band = palette().color(QPalette::Highlight);
  // Partly transparent, so the main bar still shows under the band.
  band.setAlpha(100);
  const QRect covered =
      BandRect(event->rect(), secondaryMinimum_, secondaryMaximum_, secondaryValue_);
  if (covered.width() > 0) painter.fillRect(covered, band);
  painter.drawText(rect(), static_cast<int>(alignment()),
                   OverlayText(text_, minimum(), maximum(), value()));
}
