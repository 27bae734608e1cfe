#include "ui/widgets/location_box.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// About this many average characters fit on one line of the field.
constexpr int kFieldColumns = 64;
// A field cut short for the screen still shows this many lines.
constexpr int kLeastFieldLines = 3;
// The height of a window manager's frame, title bar included, before it has
// framed a window of the program.
constexpr int kUnknownFrameHeight = 40;

// The location as plain text, wrapped anywhere; its height follows its width
// so that the layout gives it every line, up to a limit the box sets from
// the screen: a longer location scrolls. The scroll bar is there only while
// the field is lower than its whole text: a bar once shown (the layout
// passes through small sizes before the box is shown) narrows the text by
// its width, which can wrap it onto one more line than the height made for
// it, and would then stay for good over a cut last line.
class LocationField : public QTextEdit {
 public:
  LocationField(const QString &location, QWidget *parent) : QTextEdit(parent) {
    setObjectName(QLatin1String(kLocationFieldName));
    setReadOnly(true);
    setAcceptRichText(false);
    setPlainText(location);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The buttons keep the keyboard: Enter still means OK.
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(fontMetrics().averageCharWidth() * kFieldColumns + Frame());
  }

  bool hasHeightForWidth() const override { return true; }

  int heightForWidth(int width) const override { return std::min(WholeHeight(width), heightLimit_); }

  QSize sizeHint() const override { return {minimumWidth(), heightForWidth(minimumWidth())}; }
  QSize minimumSizeHint() const override { return {minimumWidth(), heightForWidth(minimumWidth())}; }

  // The field is never taller than `limit` (INT_MAX: no limit), nor lower
  // than a few lines.
  void SetHeightLimit(int limit) {
    const int least = kLeastFieldLines * fontMetrics().lineSpacing() +
                      2 * static_cast<int>(std::ceil(document()->documentMargin())) + Frame();
    heightLimit_ = std::max(limit, least);
    updateGeometry();  // the layout asks again
  }
  bool Limited() const { return heightLimit_ != INT_MAX; }

 protected:
  bool event(QEvent *event) override {
    // Decided before the base class lays out the viewport at the new size.
    if (event->type() == QEvent::Resize) {
      const QSize size = static_cast<QResizeEvent *>(event)->size();
      const Qt::ScrollBarPolicy bar =
          size.height() >= WholeHeight(size.width()) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
      if (bar != verticalScrollBarPolicy()) setVerticalScrollBarPolicy(bar);
    }
    return QTextEdit::event(event);
  }

 private:
  // The height that shows every line at that width, laid out as the field
  // lays out its own document.
  int WholeHeight(int width) const {
    QTextDocument text;
    text.setDefaultFont(document()->defaultFont());
    text.setDefaultTextOption(document()->defaultTextOption());
    text.setDocumentMargin(document()->documentMargin());
    text.setPlainText(toPlainText());
    text.setTextWidth(std::max(1, width - Frame()));
    return static_cast<int>(std::ceil(text.size().height())) + Frame();
  }
  int Frame() const { return 2 * frameWidth(); }

  int heightLimit_ = INT_MAX;
};

// A message box with the field between its text and its buttons.
class LocationBox : public QMessageBox {
 public:
  LocationBox(QWidget *parent, const QString &message, const QString &location)
      : QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(), message, QMessageBox::Ok,
                    parent),
        field_(new LocationField(location, this)) {
    setTextFormat(Qt::PlainText);  // the message is shown as it is
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }

 protected:
  void showEvent(QShowEvent *event) override {
    PlaceField();
    QMessageBox::showEvent(event);  // fixes the box's size from its layout and places it
    FitScreen();
  }

 private:
  // A box taller than its screen (a very long location) has its field cut
  // to what the screen leaves, which then scrolls; the box is sized and
  // placed again, so that its buttons are on the screen.
  void FitScreen() {
    QScreen *shownOn = screen();
    if (!shownOn || field_->Limited()) return;
    const int room = shownOn->availableGeometry().height() - FrameHeight();
    if (height() <= room) return;
    layout()->invalidate();
    layout()->activate();  // the field as the box's size lays it out
    field_->SetHeightLimit(field_->height() - (height() - room));
    layout()->invalidate();
    layout()->activate();
    setFixedSize(width(), layout()->totalHeightForWidth(width()));
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    adjustPosition(parentWidget());
  }

  // What the window manager adds above and below the box: known once it has
  // framed this window or the window the box belongs to (the same manager
  // frames both alike), else as much as Qt's own dialogs reckon with.
  int FrameHeight() const {
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    for (const QWidget *framed : {static_cast<const QWidget *>(this), owner}) {
      const QMargins margins =
          framed && framed->windowHandle() ? framed->windowHandle()->frameMargins() : QMargins();
      if (margins.top() > 0) return margins.top() + margins.bottom();
    }
    return kUnknownFrameHeight;
  }

  // QMessageBox lays itself out in a grid, rebuilt when some of its parts
  // change: the field goes into the row of the buttons, under the text, and
  // the buttons one row down.
  void PlaceField() {
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!grid || grid == placedIn_) return;
    auto *buttons = findChild<QDialogButtonBox *>();
    auto *text = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const int buttonsAt = buttons ? grid->indexOf(buttons) : -1;
    const int textAt = text ? grid->indexOf(text) : -1;
    if (buttonsAt < 0 || textAt < 0) {
      grid->addWidget(field_, grid->rowCount(), 0, 1, grid->columnCount());
    } else {
      int row, column, rows, columns, textRow, textColumn, textRows, textColumns;
      grid->getItemPosition(buttonsAt, &row, &column, &rows, &columns);
      grid->getItemPosition(textAt, &textRow, &textColumn, &textRows, &textColumns);
      grid->removeWidget(buttons);
      grid->addWidget(field_, row, textColumn, 1, grid->columnCount() - textColumn);
      grid->addWidget(buttons, row + 1, column, rows, columns);
    }
    placedIn_ = grid;
  }

  LocationField *field_;
  QPointer<QGridLayout> placedIn_;
};

}  // namespace

void ShowLocationBox(QWidget *parent, const QString &message, const QString &location, CopyThen copyThen) {
  LocationBox box(parent, message, location);
  QPushButton *copy = box.addButton(QApplication::tr("Copy"), QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  // The window's close button and Escape mean OK: with Copy beside it the
  // box would otherwise find no button for them and stay open.
  box.setEscapeButton(QMessageBox::Ok);
  if (copyThen == CopyThen::KeepBoxOpen) {
    // Every button of a message box closes it: Copy is let go of by the
    // box's buttons and copies by itself.
    if (auto *buttons = box.findChild<QDialogButtonBox *>())
      QObject::disconnect(copy, &QAbstractButton::clicked, buttons, nullptr);
    QObject::connect(copy, &QAbstractButton::clicked, &box,
                     [location] { QGuiApplication::clipboard()->setText(location); });
  }
  box.exec();
  if (copyThen == CopyThen::CloseBox && box.clickedButton() == copy)
    QGuiApplication::clipboard()->setText(location);
}
