#pragma once
// How a box that shows an address to copy lays the address out, as the user
// sees it: where each line of its field lies, what part of the field shows
// text, and whether anything lies beyond a scroll; and how the user closes
// it without its buttons. GUI thread.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <vector>

#include "tests/kit/link_clicks.h"

struct AddressView {
  bool field = false;        // a field showed the address
  int characters = 0;        // characters laid out in the field's lines
  std::vector<QRect> lines;  // each line's text, in the box's coordinates
  QRect visible;             // the part of the field the text shows in
  bool scrolls = false;      // some of it lies beyond a scroll
  bool scrollBar = false;    // the field shows a vertical scroll bar
  bool onScreen = false;     // the whole box fits on its screen

  // Every line lies inside the part of the field that shows text.
  bool AllLinesVisible() const {
    for (const QRect &line : lines)
      if (!visible.contains(line)) return false;
    return !lines.empty();
  }
};

// The field's document lines, mapped into the box.
inline AddressView SeeAddress(QMessageBox *box) {
  AddressView seen;
  seen.onScreen = box->screen() && box->screen()->availableGeometry().contains(box->geometry());
  QTextEdit *field = ShownAddressField(box);
  if (!field || !field->isVisible()) return seen;
  seen.field = true;
  QWidget *viewport = field->viewport();
  const QPoint origin = viewport->mapTo(box, QPoint(0, 0));
  seen.visible = QRect(origin, viewport->size()) & box->rect();
  seen.scrolls = field->verticalScrollBar()->maximum() > 0 || field->horizontalScrollBar()->maximum() > 0;
  seen.scrollBar = field->verticalScrollBar()->isVisible();
  const QPoint scrolled(field->horizontalScrollBar()->value(), field->verticalScrollBar()->value());
  QTextDocument *document = field->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QPointF at = document->documentLayout()->blockBoundingRect(block).topLeft();
    QTextLayout *layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      seen.characters += line.textLength();
      const QRectF text = line.naturalTextRect().translated(at);
      seen.lines.push_back(text.toAlignedRect().translated(origin - scrolled));
    }
  }
  return seen;
}

// A signed download link without a blank, `length` characters long.
inline QString SignedLink(int length, const QString &start = "https://dl.example.com/quillfern/2.0.0/setup?X-Signature=") {
  QString address = start;
  for (int i = 0; address.size() < length; ++i) address += QChar('a' + i % 26);
  return address;
}

// Closes `box` with Escape, or else as its window's close button asks to:
// true when that ended it. A box that stayed open is ended with OK, so that
// the caller goes on.
inline bool CloseWithoutButtons(QMessageBox *box, bool escape) {
  if (escape) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &key);
  } else {
    box->close();  // the close event the window manager's close button sends
  }
  const bool closed = !box->isVisible();
  if (!closed) box->button(QMessageBox::Ok)->click();
  return closed;
}
