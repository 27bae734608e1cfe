/*
 * Implements a popup that deletes itself when closed. It lays out its text either as an HTML
 * QTextDocument or as word-wrapped plain text, paints it over a captured screen background, and
 * reports to its owner through posted events. A static QPointer tracks the one open popup: each
 * constructor deletes the one before, and the destructor clears the pointer. A mouse press outside
 * the popup (but not on the owner widget), most releases and any key close it and post
 * KvUserCloseEvent. A press and release on the same link first post KvUserLinkEvent with that
 * link.
 */
#include "ui/mainwindow/balloon_info.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextDocument>

#include "core/events/posted_events.h"

// Set by each constructor and cleared by the destructor of the popup it points to; the QPointer
// also becomes null if that widget is deleted some other way.
QPointer<BalloonInfo> BalloonInfo::openInstance;
// Added to the widget size and taken off the painted frame; the constructor resets it to 0, so the
// frame fills the whole widget.
int BalloonInfo::shadowWidth = 0;

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;

}  // namespace

BalloonInfo::BalloonInfo(const QString &shown, const QString &styleSheet, QWidget *parent,
                         QObject *popupOwner)
    : QWidget(parent, Qt::Popup), owner(popupOwner), text(shown) {
  // Deleting the earlier popup rather than closing it runs its destructor at once, which clears
  // openInstance before this popup takes it over; that popup posts no close event to its owner.
  if (openInstance) delete openInstance.data();
  openInstance = this;
  // close() in CloseAndNotify therefore ends with the popup deleted later, which is why
  // OpenInstance also checks visibility.
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_NoSystemBackground);
  if (parent) setPalette(parent->palette());
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::ArrowCursor);
  ensurePolished();
  // Rich text is laid out without wrapping, so the document's natural width sets the popup width;
  // plain text wraps instead.
  if (Qt::mightBeRichText(text)) {
    document = new QTextDocument;
    document->setDefaultStyleSheet(styleSheet);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(QApplication::font(this));
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    document->setHtml(text);
    document->setUndoRedoEnabled(false);
    document->adjustSize();
    textRect = QRect(QPoint(0, 0), document->size().toSize());
  } else {
    QScreen *screen = QGuiApplication::primaryScreen();
    const int desktopWidth = screen ? screen->virtualGeometry().width() : 0;
    // The wrap width is a third of the virtual desktop, kept within 200 to 300 pixels: a
    // 1920-pixel desktop gives 640, clamped to 300, and no screen gives 0, raised to 200.
    const int wrap = qBound(200, desktopWidth / 3, 300);
    // The 1000-pixel height only bounds the measuring rectangle; boundingRect returns the size the
    // wrapped text needs.
    textRect = fontMetrics().boundingRect(QRect(0, 0, wrap, 1000), kTextFlags, text);
  }
  shadowWidth = 0;
  // The text plus both margins on each axis: a 100 x 20 text gives a 124 x 36 popup while the
  // shadow width is 0.
  resize(textRect.width() + 2 * kHorizontalMargin + shadowWidth,
         textRect.height() + 2 * kVerticalMargin + shadowWidth);
}

BalloonInfo::~BalloonInfo() {
  if (openInstance == this) openInstance = nullptr;
  delete document;
}

void BalloonInfo::ShowBalloon(QObject *owner, const QString &text, const QString &styleSheet,
                              int x, int y) {
  // An empty text shows nothing and leaves any open popup in place.
  if (text.isEmpty()) return;
  auto *popup = new BalloonInfo(text, styleSheet, nullptr, owner);
  popup->move(x, y);
  popup->show();
  // With the keyboard grabbed, every key press reaches keyPressEvent, so any key closes the popup.
  popup->grabKeyboard();
}

BalloonInfo *BalloonInfo::OpenInstance() {
  // A closed popup waits for its deletion: it no longer counts as open.
  return openInstance && openInstance->isVisible() ? openInstance.data() : nullptr;
}

QString BalloonInfo::AnchorAt(const QPoint &pos) const {
  if (!document) return QString();
  // Anchor positions are in document coordinates, so the margin offset at which paintEvent draws
  // the document is taken off first.
  return document->documentLayout()->anchorAt(pos - QPoint(kHorizontalMargin, kVerticalMargin));
}

void BalloonInfo::CloseAndNotify() {
  // The receiver is copied into a local QPointer before close(), so the event still goes out after
  // the popup has closed, and to null if the owner is already gone.
  QPointer<QObject> receiver = owner;
  close();
  PostKvEvent<KvUserCloseEvent>(receiver.data());
}

void BalloonInfo::mousePressEvent(QMouseEvent *event) {
  pressed = true;
  // A left press inside the popup only records the anchor under it; what it does is decided on
  // release.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
    if (document) pressedAnchor = AnchorAt(event->pos());
    return;
  }
  // A press that lands inside the owner widget leaves the popup open.
  if (owner && owner->isWidgetType()) {
    auto *ownerWidget = static_cast<QWidget *>(owner.data());
    if (ownerWidget->rect().contains(ownerWidget->mapFromGlobal(event->globalPos()))) return;
  }
  CloseAndNotify();
}

void BalloonInfo::mouseReleaseEvent(QMouseEvent *event) {
  // A release whose press this popup never saw is ignored.
  if (!pressed) return;
  if (owner && event->button() == Qt::LeftButton && rect().contains(event->pos()) && document) {
    const QString anchor = AnchorAt(event->pos());
    // A link counts only when press and release hit the same anchor. Dragging off a link or onto
    // another one gives an empty link and leaves the popup open.
    const QString link = anchor == pressedAnchor ? anchor : QString();
    pressedAnchor.clear();
    if (link.isEmpty()) return;
    QPointer<QObject> receiver = owner;
    // The link event is posted before CloseAndNotify, so the owner receives it ahead of the close
    // event.
    PostKvEvent<KvUserLinkEvent>(receiver.data(), link.toStdString());
    CloseAndNotify();
    return;
  }
  // Any other release closes the popup: right button, outside the popup, plain text or no owner.
  CloseAndNotify();
}

void BalloonInfo::mouseMoveEvent(QMouseEvent *event) {
  if (!document) return;
  setCursor(AnchorAt(event->pos()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void BalloonInfo::keyPressEvent(QKeyEvent *) { CloseAndNotify(); }

void BalloonInfo::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The screen area under the popup is captured once on show and painted as its background, since
  // the widget draws no system background; with no primary screen the background stays empty.
  if (QScreen *screen = QGuiApplication::primaryScreen())
    background = screen->grabWindow(0, x(), y(), width(), height());
}

void BalloonInfo::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // One pixel off the right and bottom keeps the frame's pen inside the widget.
  QRect r = rect().adjusted(0, 0, -1, -1).adjusted(0, 0, -shadowWidth, -shadowWidth);
  painter.drawPixmap(0, 0, background);
  painter.setPen(QPen(palette().brush(QPalette::ToolTipText), 0, Qt::SolidLine, Qt::SquareCap,
                      Qt::BevelJoin));
  painter.setBrush(palette().brush(QPalette::Light));
  painter.drawRect(r);
  const int w = r.width(), h = r.height();
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(1, 1, w - 2, h - 2);

  // The shadow along the right and the bottom edge.
  painter.setPen(palette().color(QPalette::Shadow));
  // Diagonal five-pixel strokes, two pixels apart, hatch the shadow from x = w to w + 5 and from y
  // = h to h + 5, starting with a short taper at the top right.
  painter.drawPoint(w + 5, 6);
  painter.drawLine(w + 3, 6, w + 5, 8);
  painter.drawLine(w + 1, 6, w + 5, 10);
  int i = 7;
  for (; i < h; i += 2) painter.drawLine(w, i, w + 5, i + 5);
  // j starts where the right-edge loop stopped, so the hatching carries on around the corner along
  // the bottom edge.
  int j = w - i + h;
  for (; j > 6; j -= 2) painter.drawLine(j, h, j + 5, h + 5);
  for (; j > 0; j -= 2) painter.drawLine(6, h + 6 - j, j + 5, h + 5);

  // Moves r in by the margins to the text area; the +1 gives back the pixel taken off for the
  // frame.
  r.adjust(kHorizontalMargin, kVerticalMargin, 1 - kHorizontalMargin, 1 - kVerticalMargin);
  painter.setPen(palette().color(QPalette::ToolTipText));
  if (document) {
    painter.translate(r.topLeft());
    painter.setClipRect(0, 0, r.width(), r.height());
    QAbstractTextDocumentLayout::PaintContext context;
    QPalette textPalette;
    // A fresh palette maps Text to its ToolTipText brush, so the document's text takes the tooltip
    // colour instead of this widget's palette.
    textPalette.setBrush(QPalette::All, QPalette::Text, textPalette.brush(QPalette::ToolTipText));
    context.palette = textPalette;
    document->documentLayout()->draw(&painter, context);
  } else {
    painter.drawText(r, kTextFlags, text);
  }
}
