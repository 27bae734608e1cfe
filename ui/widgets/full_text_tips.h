#pragma once
// FullTextTips: the item delegate of a tree or list whose cells may be too
// narrow for their texts: the view already cuts such a text with "…"; a
// pointer resting on it shows the whole text in a tooltip. Cells with a
// tooltip of their own keep it.
#include <QStyledItemDelegate>

class FullTextTips : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Whether the cell's text is wider than the room the view gives it.
  bool IsCut(const QStyleOptionViewItem &option, const QModelIndex &index) const;

  bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                 const QModelIndex &index) override;
};
