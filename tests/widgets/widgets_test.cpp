// The small widgets, judged by what they paint (grab()) and by the state their
// animations end in.
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QScreen>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/color_widget.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/full_text_tips.h"
#include "ui/widgets/progress_bar_ext.h"
#include "ui/widgets/splash.h"
#include "ui/widgets/spoiler.h"

namespace {

// Converting to ARGB32 makes every pixel and image comparison use the same format.
QImage Grab(QWidget &widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// True when every pixel of the columns [from, to) equals the reference colour.
bool ColumnsAre(const QImage &image, int from, int to, QRgb colour) {
  // For an empty column range the check is true.
  for (int x = from; x < to; ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != colour) return false;
  return true;
}

// True as soon as any pixel in columns [from, to) differs from the colour; false for an empty
// range.
bool ColumnsDifferFrom(const QImage &image, int from, int to, QRgb colour) {
  for (int x = from; x < to; ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != colour) return true;
  return false;
}

// ---- BusyIndicator ----

TEST(BusyIndicator, WideWidgetDrawsASquareFrameCentredHorizontally) {
  // Each style 0 to 2 must keep the frame square inside a 40 x 20 widget.
  for (int style : {0, 1, 2}) {
    SCOPED_TRACE(style);
    BusyIndicator busy(nullptr);
    busy.SetColor(Qt::black);
    busy.SetStyle(style);
    busy.resize(40, 20);
    const QImage image = Grab(busy);
    // The corner lies outside the centred frame, so it gives the background.
    const QRgb background = image.pixel(0, 0);
    // A 20 x 20 square in a 40-wide widget starts at (40 - 20) / 2 = 10 and ends at 30, leaving
    // columns 0 to 10 and 30 to 40 blank.
    EXPECT_TRUE(ColumnsAre(image, 0, 10, background));
    EXPECT_TRUE(ColumnsAre(image, 30, 40, background));
    EXPECT_TRUE(ColumnsDifferFrom(image, 10, 30, background));
  }
}

TEST(BusyIndicator, TwelveStepsComeBackToTheFirstFrameFromTheCache) {
  // Clearing the cache first means the lookup below can only find what this widget stored.
  QPixmapCache::clear();
  BusyIndicator busy(nullptr);
  busy.SetColor(Qt::black);
  busy.resize(30, 30);
  const QImage first = Grab(busy);
  const QString firstKey = busy.CacheKey();
  // This is the key the first grab stored its frame under.
  EXPECT_EQ(firstKey, "BusyIndicator:30:30:0:2");
  QPixmap cached;
  EXPECT_TRUE(QPixmapCache::find(firstKey, &cached));

  // One step turns the ring by 30 degrees.
  busy.rotate();
  EXPECT_EQ(busy.Angle(), 30);
  EXPECT_NE(Grab(busy), first) << "the ring turns with the angle";
  // Eleven more steps make twelve in all: 12 x 30 = 360, which wraps to 0.
  for (int i = 1; i < 12; ++i) busy.rotate();
  EXPECT_EQ(busy.Angle(), 0);

  // The frame of angle 0 now comes from the cache: replace it there and the
  // widget shows the replacement.
  QPixmap marker(30, 30);
  marker.fill(Qt::red);
  // Overwriting the cached frame shows whether the next paint reads from the cache.
  QPixmapCache::insert(firstKey, marker);
  EXPECT_EQ(Grab(busy).pixel(15, 15), QColor(Qt::red).rgb());
}

TEST(BusyIndicator, UnknownStyleDrawsNothing) {
  BusyIndicator busy(nullptr);
  busy.resize(30, 30);
  busy.SetStyle(7);
  const QImage image = Grab(busy);
  // With style 7, every column matches the corner pixel, so the widget is blank.
  EXPECT_TRUE(ColumnsAre(image, 0, 30, image.pixel(0, 0)));
}

// ---- ProgressBarExt ----

TEST(ProgressBarExt, PercentTextIncludingScaledAndEmptyRanges) {
  // Each case gives the range, the value, the overlay text and the expected result; 0..200 at 50
  // gives 25 for each "%p".
  struct Case {
    int minimum, maximum, value;
    QString text, expected;
  } cases[] = {
      {0, 100, 42, "%p%", "42%"},
      {0, 200, 50, "a %p b %p", "a 25 b 25"},
      {0, 2000000000, 1000000000, "%p", "50"},  // done * 100 would overflow without scaling
      {0, 2147483647, 2147483647, "%p", "100"},
      {0, 3000000, 1500000, "%p", "50"},
      {-2000000000, 2000000000, 0, "%p", "50"},  // the range itself does not fit an int
      {5, 5, 5, "%p %", "0 %"},                  // an empty range shows 0
      {0, 100, 100, "%P stays", "%P stays"},     // case-sensitive
  };
  // OverlayText is static, so no widget is needed for these cases.
  for (const Case &c : cases) {
    EXPECT_EQ(ProgressBarExt::OverlayText(c.text, c.minimum, c.maximum, c.value), c.expected)
        << c.minimum << ".." << c.maximum << " at " << c.value;
  }
}

// The band covers the share of the area's width set by the value and keeps the area's position.
TEST(ProgressBarExt, BandCoversItsShareOfTheRectangle) {
  const QRect area(3, 2, 200, 10);
  EXPECT_EQ(ProgressBarExt::BandRect(area, 0, 100, 0).width(), 0);
  EXPECT_EQ(ProgressBarExt::BandRect(area, 0, 100, 100), area);
  // 50 of 100 over a width of 200 gives a band 100 wide starting at x = 3.
  EXPECT_EQ(ProgressBarExt::BandRect(area, 0, 100, 50), QRect(3, 2, 100, 10));
  EXPECT_EQ(ProgressBarExt::BandRect(area, 0, 100, 250), area);         // never past the bar
  EXPECT_EQ(ProgressBarExt::BandRect(area, 10, 10, 10).width(), 0);     // empty range
  // A range of the largest int at its maximum still fills the area.
  EXPECT_EQ(ProgressBarExt::BandRect(area, 0, 2147483647, 2147483647), area);
}

TEST(ProgressBarExt, PaintsTheSecondBandOnlyWhereItReaches) {
  ProgressBarExt bar(nullptr);
  bar.setRange(0, 100);
  bar.setValue(0);
  bar.resize(200, 24);
  const QImage plain = Grab(bar);
  // Row 12 is the middle of the 24-pixel bar.
  const int y = 12;
  // At value 0 no chunk is drawn, so the left and right of the bar match.
  EXPECT_EQ(plain.pixel(40, y), plain.pixel(160, y));

  // A secondary value of 50 of 100 reaches x = 100: column 40 is covered and column 160 is not.
  bar.SetSecondaryValue(50);
  const QImage half = Grab(bar);
  EXPECT_NE(half.pixel(40, y), plain.pixel(40, y)) << "the left half is banded";
  EXPECT_EQ(half.pixel(160, y), plain.pixel(160, y)) << "the right half is not";

  bar.SetSecondaryValue(100);
  const QImage full = Grab(bar);
  EXPECT_NE(full.pixel(160, y), plain.pixel(160, y));

  // A maximum of 0 empties the range, so the bar paints as it did with no band.
  bar.SetSecondaryMaximum(0);  // empty range: no band, no division by zero
  EXPECT_EQ(Grab(bar), plain);
}

TEST(ProgressBarExt, DrawsItsOwnTextOnly) {
  ProgressBarExt bar(nullptr);
  bar.setRange(0, 10);
  bar.setValue(0);
  bar.setTextVisible(true);
  bar.resize(200, 24);
  const QImage blank = Grab(bar);
  // The bar paints its own overlay text while the base class's text stays empty.
  bar.SetText("%p%");
  EXPECT_NE(Grab(bar), blank);
  EXPECT_TRUE(bar.text().isEmpty()) << "the base class's own text stays empty";
}

// ---- QColorWidget ----

TEST(QColorWidget, FillsWithTheColourAndDrawsTheBorderOnDemand) {
  QColorWidget swatch(nullptr);
  swatch.resize(10, 8);
  // Without a border, the corners show the fill colour.
  swatch.SetColor(QColor(10, 120, 200), false);
  QImage image = Grab(swatch);
  EXPECT_EQ(image.pixel(0, 0), QColor(10, 120, 200).rgb());
  EXPECT_EQ(image.pixel(9, 7), QColor(10, 120, 200).rgb());

  swatch.SetColor(QColor(10, 120, 200), true);
  image = Grab(swatch);
  // With the border on, the edge pixels are light grey (211, 211, 211) and the centre keeps the
  // fill.
  EXPECT_EQ(image.pixel(0, 0), QColor(211, 211, 211).rgb());
  EXPECT_EQ(image.pixel(9, 7), QColor(211, 211, 211).rgb());
  EXPECT_EQ(image.pixel(5, 4), QColor(10, 120, 200).rgb());
}

// ---- Spoiler ----

struct SpoilerView {
  // The content area sits in the outer layout below the spoiler; contentHeight comes from the
  // content layout's size hint, and the animation group is found as a child of the spoiler.
  explicit SpoilerView(bool locked) : spoiler(new Spoiler(&window, locked)) {
    auto *outer = new QVBoxLayout(&window);
    outer->addWidget(spoiler);
    outer->addWidget(spoiler->ContentArea());
    auto *content = new QVBoxLayout;
    for (int i = 0; i < 3; ++i) content->addWidget(new QLabel(QString("field %1").arg(i)));
    spoiler->SetContentLayout(content);
    contentHeight = content->sizeHint().height();
    animations = spoiler->findChild<QParallelAnimationGroup *>();
  }
  // Index 0 animates minimumHeight and index 1 animates maximumHeight, as the first Spoiler test
  // checks.
  QPropertyAnimation *At(int i) { return static_cast<QPropertyAnimation *>(animations->animationAt(i)); }
  QToolButton *Button() { return spoiler->findChild<QToolButton *>(); }
  // Jumping to the total duration sets the end values at once, without waiting.
  void Finish() { animations->setCurrentTime(animations->totalDuration()); }
  int Min() { return spoiler->ContentArea()->minimumHeight(); }
  int Max() { return spoiler->ContentArea()->maximumHeight(); }

  QWidget window;
  Spoiler *spoiler;
  int contentHeight = 0;
  QParallelAnimationGroup *animations = nullptr;
};

TEST(Spoiler, ClosedSpoilerAnimatesBothHeightsFromZeroToTheContent) {
  SpoilerView view(false);
  ASSERT_NE(view.animations, nullptr);
  ASSERT_GT(view.contentHeight, 0);
  EXPECT_EQ(view.Max(), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(view.At(i)->startValue().toInt(), 0);
    EXPECT_EQ(view.At(i)->endValue().toInt(), view.contentHeight);
    EXPECT_EQ(view.At(i)->duration(), 300);
  }
  EXPECT_EQ(view.At(0)->propertyName(), "minimumHeight");
  EXPECT_EQ(view.At(1)->propertyName(), "maximumHeight");
}

TEST(Spoiler, ClickOpensAndClosesAndAnUnlockedOneCanClose) {
  SpoilerView view(false);
  // The first click opens the spoiler, turning the arrow down and running the group forward.
  view.Button()->click();
  EXPECT_EQ(view.Button()->arrowType(), Qt::DownArrow);
  view.Finish();
  EXPECT_EQ(view.Min(), view.contentHeight);
  EXPECT_EQ(view.Max(), view.contentHeight);

  // A second click runs the same group backward, so time 0 is its closed start with both heights
  // at 0.
  view.Button()->click();
  EXPECT_EQ(view.Button()->arrowType(), Qt::RightArrow);
  EXPECT_EQ(view.animations->direction(), QAbstractAnimation::Backward);
  view.animations->setCurrentTime(0);
  EXPECT_EQ(view.Max(), 0);
}

TEST(Spoiler, LockedSpoilerStaysOpenAfterExpand) {
  SpoilerView view(true);
  view.spoiler->Expand();
  view.Finish();
  EXPECT_EQ(view.Max(), view.contentHeight);
  // A locked spoiler's button is no longer checkable and its click is disconnected, so the
  // direction stays forward.
  EXPECT_FALSE(view.Button()->isCheckable());
  view.Button()->click();  // no longer connected
  EXPECT_EQ(view.animations->direction(), QAbstractAnimation::Forward);
  EXPECT_EQ(view.Max(), view.contentHeight);
}

TEST(Spoiler, ContentAreaDeletedByTheCallerFirstIsSafe) {
  auto window = std::make_unique<QWidget>();
  auto *spoiler = new Spoiler(window.get(), false);
  auto *other = new QWidget(window.get());
  auto *layout = new QVBoxLayout(other);
  layout->addWidget(spoiler->ContentArea());
  // Deleting the other widget destroys the content area that the spoiler still refers to.
  delete other;  // takes the content area with it
  spoiler->Expand();
  window.reset();
  // Reaching this line shows that Expand and the window's destruction ran without a crash.
  SUCCEED();
}

// ---- Splash ----

TEST(Splash, TakesTheLogoSizeCentredInTheWorkAreaAndShowsNoMessage) {
  Splash splash;
  EXPECT_FALSE(splash.isVisible());
  // Before a pixmap is set, the splash has this fixed size.
  EXPECT_EQ(splash.size(), QSize(508, 131));
  QPixmap logo(300, 90);
  logo.fill(Qt::transparent);
  splash.SetPixmap(logo);
  EXPECT_EQ(splash.size(), logo.size());
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // The expected centre is that of a logo-sized rectangle moved so its centre meets the work
  // area's centre.
  EXPECT_EQ(splash.geometry().center(), QRect(QPoint(), logo.size()).translated(
      work.center() - QRect(QPoint(), logo.size()).center()).center());
  EXPECT_TRUE(splash.windowFlags() & Qt::SplashScreen);
  EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));

  splash.show();
  splash.ShowMessage("Version 1.1.146");
  // ShowMessage leaves the message label empty.
  EXPECT_TRUE(splash.findChild<QLabel *>("ctlMessage")->text().isEmpty());
  splash.Finish();
  EXPECT_FALSE(splash.isVisible());
  splash.Finish();  // finishing a hidden splash does nothing
  EXPECT_FALSE(splash.isVisible());
}

}  // namespace

namespace {

// The text a tooltip event on `widget` at `at` shows; empty when none.
QString TipAt(QWidget *widget, QPoint at) {
  // A tip hides after a short delay of its own: wait until it is gone.
  QToolTip::hideText();
  QElapsedTimer waited;
  waited.start();
  // Polling is capped at 30 seconds, so a tip that never hides cannot hang the test.
  while (QToolTip::isVisible() && waited.elapsed() < 30000) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
  // The event carries both the widget-local point and its global position; sendEvent delivers it
  // synchronously.
  QHelpEvent tip(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &tip);
  // When no tip is shown, the result is an empty string.
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

// A text too long for the label is cut with "…" and shown whole in the
// tooltip; a layout narrows the label rather than clipping it.
TEST(ElidedLabel, CutsWithAnEllipsisAndShowsTheWholeTextAsATip) {
  QWidget row;
  auto *layout = new QHBoxLayout(&row);
  auto *label = new ElidedLabel(&row);
  layout->addWidget(label);
  const QString whole = "/home/user/Documents/Projects to /srv/backup/2024 - Elapsed 00:00:32, 00:00:02 left";
  label->setText(whole);
  // A minimum width under a quarter of the text's width lets the layout narrow the label rather
  // than clip it.
  EXPECT_LT(label->minimumSizeHint().width(), label->fontMetrics().horizontalAdvance(whole) / 4);
  row.resize(160, 40);
  row.show();
  QApplication::processEvents();
  EXPECT_LT(label->width(), 170);
  EXPECT_TRUE(label->ShownText().endsWith(QStringLiteral("…"))) << label->ShownText().toStdString();
  // Without its final "…", the shown text is a prefix of the whole text.
  EXPECT_TRUE(whole.startsWith(label->ShownText().chopped(1)));
  EXPECT_EQ(TipAt(label, label->rect().center()), whole);

  // Forty pixels wider than the text, so the whole text fits.
  row.resize(label->fontMetrics().horizontalAdvance(whole) + 40, 40);
  QApplication::processEvents();
  EXPECT_EQ(label->ShownText(), whole);
  EXPECT_EQ(TipAt(label, label->rect().center()), "") << "a text that fits needs no tip";
}

// Tree cells cut by the view show their whole text as a tooltip.
TEST(FullTextTips, ACutCellShowsItsWholeText) {
  QTreeWidget tree;
  tree.setColumnCount(1);
  // The view owns the delegate through its parent.
  tree.setItemDelegate(new FullTextTips(&tree));
  const QString whole = "[Success] Documents - Synced 40,007 file(s) on 5/6/24 12:00 PM";
  auto *cut = new QTreeWidgetItem(&tree, QStringList{whole});
  auto *shortText = new QTreeWidgetItem(&tree, QStringList{"ok"});
  auto *own = new QTreeWidgetItem(&tree, QStringList{whole});
  // An item's own tip takes precedence over the cut text.
  own->setToolTip(0, "its own tip");
  // 120 pixels is too narrow for the long text but wide enough for "ok".
  tree.resize(120, 200);
  tree.show();
  QApplication::processEvents();
  QWidget *viewport = tree.viewport();
  EXPECT_EQ(TipAt(viewport, tree.visualItemRect(cut).center()), whole);
  EXPECT_EQ(TipAt(viewport, tree.visualItemRect(shortText).center()), "");
  EXPECT_EQ(TipAt(viewport, tree.visualItemRect(own).center()), "its own tip");
}
