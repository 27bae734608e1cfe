/*
 * Draws the text cut to the contents width, and answers tooltip events itself only while no
 * tooltip is set: the whole text when it was cut, none otherwise.
 */
#include "ui/widgets/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
  const QSize full = QLabel::minimumSizeHint();
  // A layout can narrow the label to about four ellipsis widths, or to QLabel's own minimum when
  // that is smaller.
  return QSize(qMin(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4),
               full.height());
}

void ElidedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent *event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    auto *help = static_cast<QHelpEvent *>(event);
    // Only a text that does not fit has more to show.
    if (ShownText() != text())
      QToolTip::showText(help->globalPos(), text(), this);
    else
      QToolTip::hideText();
    // Handled here, so QLabel shows no tooltip of its own.
    return true;
  }
  return QLabel::event(event);
}
