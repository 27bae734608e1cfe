#pragma once
// QColorWidget: paints one solid colour, optionally with a light grey border.
#include <QColor>
#include <QWidget>

class QColorWidget : public QWidget {
  Q_OBJECT

 public:
  explicit QColorWidget(QWidget *parent);
  // Stores both; no repaint is asked for.
  void SetColor(const QColor &color, bool border);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QColor color_;
  bool border_ = false;
};
