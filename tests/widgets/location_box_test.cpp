// The box that shows a location nothing opened, to copy: every character of
// the location lies inside the box where the user can see it, however long
// and with or without spaces (a tracking link), and Copy gives it whole.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/kit/address_view.h"
#include "tests/kit/link_clicks.h"
#include "tests/kit/modal_script.h"
#include "ui/widgets/location_box.h"

namespace {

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
    AddressView seen;
    QString message;
    std::vector<ShownAddress> shown;
    ModalScript boxes;
    boxes.OnBox([&](QMessageBox *box) {
      seen = SeeAddress(box);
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
    const QString address = SignedLink(length);
    QApplication::clipboard()->clear();
    AddressView seen;
    QRect box;
    std::vector<QRect> buttons;
    bool scrollBarShown = false;
    int reach = 0, documentHeight = 0;  // how far the field scrolls; how tall its text is
    std::vector<ShownAddress> shown;
    ModalScript boxes;
    boxes.OnBox([&](QMessageBox *shownBox) {
      seen = SeeAddress(shownBox);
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

// Signed download links of every length up to 1,000 characters fit the
// offscreen platform's 800 x 600 screen: each shows whole, every line inside
// the field and no scroll bar, whatever length the wrapping comes to.
TEST(LocationBox, AnAddressThatFitsOnTheScreenShowsWholeWithoutAScrollBar) {
  std::vector<int> lengths = {470};
  for (int length = 300; length <= 1000; length += 50) lengths.push_back(length);
  for (const int length : lengths) {
    SCOPED_TRACE(length);
    const QString address = SignedLink(length);
    AddressView seen;
    ModalScript boxes;
    boxes.OnBox([&](QMessageBox *box) {
      seen = SeeAddress(box);
      box->button(QMessageBox::Ok)->click();
      return true;
    });
    ShowLocationBox(nullptr, "No web browser could open the link. Its address is:", address);
    ASSERT_TRUE(seen.field) << "no field shows the address";
    EXPECT_TRUE(seen.onScreen);
    EXPECT_EQ(seen.characters, address.size());
    EXPECT_FALSE(seen.scrollBar) << "a scroll bar shows";
    EXPECT_FALSE(seen.scrolls) << "some of the address lies beyond a scroll";
    EXPECT_TRUE(seen.AllLinesVisible()) << "a line is cut";
  }
}

// The window's close button and Escape end the box as OK does: the box
// closes and nothing is copied; where Copy keeps the box open (the program
// ends with it), they close it after Copy with the address kept.
TEST(LocationBox, TheCloseButtonAndEscapeActAsOk) {
  const QString address = SignedLink(300);
  const struct {
    const char *name;
    bool escape;  // else the window's close button
    CopyThen copyThen;
  } cases[] = {
      {"Escape", true, CopyThen::CloseBox},
      {"close button", false, CopyThen::CloseBox},
      {"Escape after Copy", true, CopyThen::KeepBoxOpen},
      {"close button after Copy", false, CopyThen::KeepBoxOpen},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::clipboard()->clear();
    bool seen = false, openAfterCopy = false, closed = false;
    ModalScript boxes;
    boxes.OnBox([&](QMessageBox *box) {
      seen = true;
      if (c.copyThen == CopyThen::KeepBoxOpen) {
        for (QAbstractButton *button : box->buttons())
          if (button->text() == QLatin1String("Copy")) button->click();
        openAfterCopy = box->isVisible();
      }
      closed = CloseWithoutButtons(box, c.escape);
      return true;
    });
    ShowLocationBox(nullptr, "No web browser could open the link. Its address is:", address, c.copyThen);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(closed) << "the box stayed open";
    if (c.copyThen == CopyThen::KeepBoxOpen) {
      EXPECT_TRUE(openAfterCopy);
      EXPECT_TRUE(QApplication::clipboard()->text() == address);
    } else {
      EXPECT_TRUE(QApplication::clipboard()->text().isEmpty()) << "closing copied the address";
    }
  }
}

}  // namespace
