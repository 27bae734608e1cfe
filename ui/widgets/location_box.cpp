#include "ui/widgets/location_box.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {

// About this many average characters fit on one line of the field.
constexpr int kFieldColumns = 64;

// The location as plain text, wrapped anywhere; its height follows its width
// so that the layout gives it every line.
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

  int heightForWidth(int width) const override {
    // Laid out as the field lays out its own document at that width.
    QTextDocument text;
    text.setDefaultFont(document()->defaultFont());
    text.setDefaultTextOption(document()->defaultTextOption());
    text.setDocumentMargin(document()->documentMargin());
    text.setPlainText(toPlainText());
    text.setTextWidth(std::max(1, width - Frame()));
    return static_cast<int>(std::ceil(text.size().height())) + Frame();
  }

  QSize sizeHint() const override { return {minimumWidth(), heightForWidth(minimumWidth())}; }
  QSize minimumSizeHint() const override { return {minimumWidth(), heightForWidth(minimumWidth())}; }

 private:
  int Frame() const { return 2 * frameWidth(); }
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
    QMessageBox::showEvent(event);  // fixes the box's size from its layout
  }

 private:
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

void ShowLocationBox(QWidget *parent, const QString &message, const QString &location) {
  LocationBox box(parent, message, location);
  QPushButton *copy = box.addButton(QApplication::tr("Copy"), QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  if (box.clickedButton() == copy) QGuiApplication::clipboard()->setText(location);
}
