/*
 * Measures a cell's text against the text rectangle the style gives that cell, and handles tooltip
 * events for cells without a tooltip of their own.
 */
#include "ui/widgets/full_text_tips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

bool FullTextTips::IsCut(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem item = option;
  // Fills in the index's text and font metrics, which the option passed in lacks.
  initStyleOption(&item, index);
  if (item.text.isEmpty()) return false;
  const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
  const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
  // The margins the style keeps on both sides of a cell's text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
  // A 120-pixel text in a 110-pixel room with a margin of 3 counts as cut: 120 > 104.
  return item.fontMetrics.horizontalAdvance(item.text) > room.width() - 2 * margin;
}

bool FullTextTips::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                             const QStyleOptionViewItem &option, const QModelIndex &index) {
  if (event && event->type() == QEvent::ToolTip && index.isValid() &&
      index.data(Qt::ToolTipRole).isNull()) {
    if (IsCut(option, index))
      QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
    else
      QToolTip::hideText();
    return true;
  }
  // Other events, invalid indexes and cells with their own tooltips take the usual path.
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}
