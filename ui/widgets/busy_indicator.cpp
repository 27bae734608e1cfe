/*
 * Keeps one rotating frame per widget state: a 50 ms timer advances the angle and asks for a
 * repaint, and paintEvent looks the frame up in the application's pixmap cache by CacheKey,
 * drawing it only on a miss. DrawFrame paints in a 200-unit square centred on the origin, so the
 * same shapes fit any widget size.
 */
#include "ui/widgets/busy_indicator.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPixmapCache>

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  color_ = palette().color(QPalette::WindowText);
  connect(&timer_, &QTimer::timeout, this, &BusyIndicator::rotate);
  timer_.start(50);
}

void BusyIndicator::SetColor(const QColor &color) { color_ = color; }

void BusyIndicator::SetStyle(int style) {
  style_ = style;
  update();
}

void BusyIndicator::rotate() {
  // The angle takes twelve values, 0 to 330, so each size and style caches at most twelve frames.
  angle_ = (angle_ + 30) % 360;
  update();
}

QString BusyIndicator::CacheKey() const {
  // The class name keeps these keys apart from other users of the shared cache.
  return QString("%1:%2:%3:%4:%5")
      .arg(QLatin1String(metaObject()->className()))
      .arg(width())
      .arg(height())
      .arg(angle_)
      .arg(style_);
}

void BusyIndicator::paintEvent(QPaintEvent *) {
  const int size = qMin(width(), height());
  // A widget with no width or height draws and caches nothing.
  if (size <= 0) return;
  const QString key = CacheKey();
  QPixmap frame;
  if (!QPixmapCache::find(key, &frame)) {
    frame = DrawFrame(size);
    QPixmapCache::insert(key, frame);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centres the square: a 100x40 widget gets size 40 at offset (30, 0).
  painter.translate(width() / 2 - size / 2, height() / 2 - size / 2);
  painter.drawPixmap(QRect(0, 0, size, size), frame);
}

QPixmap BusyIndicator::DrawFrame(int size) const {
  QPixmap frame(size, size);
  frame.fill(QColor(255, 255, 255, 0));
  QPainter painter(&frame);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(size / 2, size / 2);
  // Size 40 scales by 0.2, so the outer edge at -100 units lands on the pixmap's border.
  painter.scale(size / 200.0, size / 200.0);
  switch (style_) {
    case 0:
    case 1: {
      painter.setPen(Qt::NoPen);
      painter.rotate(angle_);
      for (int k = 0; k < 12; ++k) {
        QColor color = color_;
        // Step 0 keeps the colour as it is; step 1 gets alpha 30/360, about 0.08, and step 11 gets
        // 330/360, about 0.92.
        if (k > 0) color.setAlphaF(static_cast<float>(k * 30) / 360.0f);
        painter.setBrush(color);
        if (style_ == 0)
          painter.drawRect(-8, -100, 16, 35);
        else
          painter.drawEllipse(-10, -100, 30, 30);
        painter.rotate(30);
      }
      break;
    }
    case 2: {
      QConicalGradient gradient(0, 0, -angle_);
      QColor clear = color_;
      clear.setAlpha(0);
      QColor solid = color_;
      solid.setAlpha(255);
      gradient.setColorAt(0.0, color_);
      gradient.setColorAt(0.8, clear);
      // The ring fades out over 80% of the turn and then climbs back to opaque.
      gradient.setColorAt(1.0, solid);
      QPen pen(QBrush(gradient), 30);
      painter.setPen(pen);
      // Qt arc angles count sixteenths of a degree, so 5760 is a full circle; radius 85 plus half
      // the 30 pen reaches 100.
      painter.drawArc(QRect(-85, -85, 170, 170), 0, 5760);
      break;
    }
    default:
      break;  // an unknown style leaves the frame transparent
  }
  return frame;
}
