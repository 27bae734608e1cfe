/*
 * Fills the whole widget with the stored colour, which starts as the palette's background colour;
 * SetColor shows only at the next repaint.
 */
#include "ui/widgets/color_widget.h"

#include <QPainter>

QColorWidget::QColorWidget(QWidget *parent) : QWidget(parent) {
  color_ = palette().color(backgroundRole());
}

void QColorWidget::SetColor(const QColor &color, bool border) {
  color_ = color;
  border_ = border;
}

void QColorWidget::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(0, 0, width(), height(), color_);
  if (border_) {
    painter.setPen(QColor(211, 211, 211, 255));
    // One pixel less keeps the outline inside the widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
  }
}
