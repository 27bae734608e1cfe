#pragma once
// The links the program offers, as a user meets them. GUI thread.
// - ClickLabelLink: the mouse goes over a label until the label reports the
//   link under it, and is pressed and released there (the label must be laid
//   out: its window shown).
// - CopyShownAddress: the box that shows an address nothing opened (with its
//   Copy button): its text and the address in its field are kept and Copy
//   pressed.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QString>
#include <QTextEdit>

#include <vector>

#include "ui/widgets/location_box.h"

// Clicks the first link of `label` whose address starts with `prefix` (any
// link for an empty prefix): true when one was found and clicked.
inline bool ClickLabelLink(QLabel *label, const QString &prefix = QString()) {
  if (!label) return false;
  QString hovered;
  const QMetaObject::Connection watch =
      QObject::connect(label, &QLabel::linkHovered, [&hovered](const QString &link) { hovered = link; });
  auto send = [label](QEvent::Type type, const QPoint &at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, label->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(label, &event);
  };
  // The label reports a link when the mouse comes onto it: off any link first.
  send(QEvent::MouseMove, QPoint(-10, -10), Qt::NoButton, Qt::NoButton);
  hovered.clear();
  const QRect area = label->contentsRect();
  bool clicked = false;
  for (int y = area.top(); y <= area.bottom() && !clicked; y += 2) {
    for (int x = area.left(); x <= area.right() && !clicked; x += 2) {
      const QPoint at(x, y);
      send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      if (hovered.isEmpty() || !hovered.startsWith(prefix)) continue;
      send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
      send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
      clicked = true;
    }
  }
  QObject::disconnect(watch);
  return clicked;
}

// The field in which a box shows an address to copy; null when it has none.
inline QTextEdit *ShownAddressField(const QMessageBox *box) {
  return box ? box->findChild<QTextEdit *>(QLatin1String(kLocationFieldName)) : nullptr;
}

struct ShownAddress {
  QString text;             // what the box says
  QString address;          // the address in its field
  bool selectable = false;  // the user can select the address
};

// When `box` is such a box: records it in *shown, presses Copy and returns
// true (for a ModalScript box handler); false for any other box.
inline bool CopyShownAddress(QMessageBox *box, std::vector<ShownAddress> *shown) {
  for (QAbstractButton *button : box->buttons()) {
    if (button->text() != QLatin1String("Copy")) continue;
    const QTextEdit *field = ShownAddressField(box);
    shown->push_back({box->text(), field ? field->toPlainText() : QString(),
                      field && (field->textInteractionFlags() & Qt::TextSelectableByMouse) != 0});
    button->click();
    return true;
  }
  return false;
}
