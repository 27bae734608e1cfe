#pragma once
// BusyIndicator: a spinner turned every 50 ms by 30 degrees, drawn in one of
// three styles (0 rectangles, 1 discs, 2 a ring with a conical gradient). Each
// frame is drawn once per (size, angle, style) and then taken from the
// application's pixmap cache.
#include <QColor>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class BusyIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit BusyIndicator(QWidget *parent);

  void SetColor(const QColor &color);  // no repaint is asked for
  void SetStyle(int style);            // repaints
  int Angle() const { return angle_; }
  // The pixmap-cache key of the frame the widget shows now.
  QString CacheKey() const;

  QSize sizeHint() const override { return QSize(30, 30); }
  QSize minimumSizeHint() const override { return QSize(20, 20); }

 public slots:
  void rotate();

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QPixmap DrawFrame(int size) const;

  QTimer timer_;
  int angle_ = 0;
  int style_ = 2;
  QColor color_;
};
