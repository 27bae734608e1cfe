// The box that shows a location nothing opened, to copy: every character of
// the location lies inside the box where the user can see it, however long
// and with or without spaces (a tracking link), and Copy gives it whole.
#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/kit/link_clicks.h"
#include "tests/kit/modal_script.h"
#include "ui/widgets/location_box.h"

namespace {

// Where the shown location's characters lie, as the box showed it.
struct Layout {
  bool field = false;        // a field showed the location
  int characters = 0;        // characters laid out in the field's lines
  std::vector<QRect> lines;  // each line's text, in the box's coordinates
  QRect visible;             // the part of the field the text shows in
  bool scrolls = false;      // some of it lies beyond a scroll
  bool onScreen = false;     // the whole box fits on its screen
};

// The field's document lines, mapped into the box.
Layout Measure(QMessageBox *box) {
  Layout seen;
  seen.onScreen = box->screen() && box->screen()->availableGeometry().contains(box->geometry());
  QTextEdit *field = ShownAddressField(box);
  if (!field || !field->isVisible()) return seen;
  seen.field = true;
  QWidget *viewport = field->viewport();
  const QPoint origin = viewport->mapTo(box, QPoint(0, 0));
  seen.visible = QRect(origin, viewport->size()) & box->rect();
  seen.scrolls = field->verticalScrollBar()->maximum() > 0 || field->horizontalScrollBar()->maximum() > 0;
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

TEST(LocationBox, EveryCharacterOfTheLocationIsInsideTheBoxAndCopyGivesItWhole) {
  const QString query = "utm_source=quillfern&utm_medium=desktop&utm_campaign=update-2024&session="
                        "s-5f0c7a1e9b3d4c2a8e6f1b0d7c9a3e5f&ref=" + QString(220, 'x') + "&sig=" +
                        QString(40, '0');
  const struct {
    const char *name;
    QString location;
  } cases[] = {
      {"a tracking link without a space", "https://www.tarvok.com/report/?app=Quillfern&" + query},
      {"a folder with spaces", "/home/user/.local/share/Tarvok Inc/Quillfern/log with a long name/" +
                                   QString(120, 'f')},
      {"a short address", "https://example.com/news?a=1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::clipboard()->clear();
    Layout seen;
    QString message;
    std::vector<ShownAddress> shown;
    ModalScript boxes;
    boxes.OnBox([&](QMessageBox *box) {
      seen = Measure(box);
      message = box->text();
      return CopyShownAddress(box, &shown);
    });
    ShowLocationBox(nullptr, "No web browser could open the link. Its address is:", c.location);
    EXPECT_EQ(message, "No web browser could open the link. Its address is:");
    ASSERT_TRUE(seen.field) << "no field shows the location";
    EXPECT_EQ(seen.characters, c.location.size()) << "every character is laid out";
    EXPECT_FALSE(seen.scrolls) << "nothing lies beyond a scroll";
    EXPECT_TRUE(seen.onScreen);
    ASSERT_FALSE(seen.lines.empty());
    for (const QRect &line : seen.lines)
      EXPECT_TRUE(seen.visible.contains(line)) << "a line at (" << line.x() << "," << line.y() << ") "
                                               << line.width() << "x" << line.height() << " outside "
                                               << seen.visible.width() << "x" << seen.visible.height();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].address, c.location);
    EXPECT_TRUE(shown[0].selectable);
    EXPECT_EQ(QApplication::clipboard()->text(), c.location);
  }
}

// The box on a small screen (the offscreen platform's 800 x 600) with
// addresses as long as signed download links get, and longer: the field is
// no taller than the screen leaves and scrolls beyond that; the box and its
// buttons stay on the screen; every character is still laid out inside the
// field's width and can be scrolled to; Copy gives the whole address.
TEST(LocationBox, AnAddressTooLongForTheScreenScrollsInTheFieldWithTheButtonsOnTheScreen) {
  QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  ASSERT_LE(available.height(), 768) << "the test needs a small screen";
  for (const int length : {300, 1500, 3000, 10000}) {
    SCOPED_TRACE(length);
    QString address = "https://dl.example.com/quillfern/2.0.0/setup?X-Signature=";
    for (int i = 0; address.size() < length; ++i) address += QChar('a' + i % 26);
    QApplication::clipboard()->clear();
    Layout seen;
    QRect box;
    std::vector<QRect> buttons;
    bool scrollBarShown = false;
    int reach = 0, documentHeight = 0;  // how far the field scrolls; how tall its text is
    std::vector<ShownAddress> shown;
    ModalScript boxes;
    boxes.OnBox([&](QMessageBox *shownBox) {
      seen = Measure(shownBox);
      box = shownBox->frameGeometry();
      for (QAbstractButton *button : shownBox->buttons())
        buttons.push_back(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
      if (QTextEdit *field = ShownAddressField(shownBox)) {
        scrollBarShown = field->verticalScrollBar()->isVisible();
        reach = field->viewport()->height() + field->verticalScrollBar()->maximum();
        documentHeight = static_cast<int>(std::ceil(field->document()->size().height()));
      }
      return CopyShownAddress(shownBox, &shown);
    });
    ShowLocationBox(nullptr, "The update was not started: its download address is not an https address. The "
                             "address is:", address);
    ASSERT_TRUE(seen.field) << "no field shows the address";
    EXPECT_TRUE(available.contains(box)) << "the box at (" << box.x() << "," << box.y() << ") " << box.width()
                                         << "x" << box.height() << " leaves the screen";
    ASSERT_EQ(buttons.size(), 2u);
    for (const QRect &button : buttons) EXPECT_TRUE(available.contains(button)) << "a button is off the screen";
    EXPECT_EQ(seen.characters, address.size()) << "every character is laid out";
    for (const QRect &line : seen.lines)
      EXPECT_TRUE(line.left() >= seen.visible.left() && line.right() <= seen.visible.right())
          << "a line is wider than the field";
    EXPECT_GE(reach, documentHeight) << "the end of the address cannot be scrolled to";
    // A short address shows whole as it did; a long one scrolls.
    if (length == 300) {
      EXPECT_FALSE(seen.scrolls);
      for (const QRect &line : seen.lines) EXPECT_TRUE(seen.visible.contains(line));
    } else {
      EXPECT_TRUE(scrollBarShown);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].address == address);
    EXPECT_TRUE(QApplication::clipboard()->text() == address) << "Copy gave another text";
  }
}

}  // namespace
