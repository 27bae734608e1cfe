#include "ui/widgets/location_box.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

void ShowLocationBox(QWidget *parent, const QString &message, const QString &location) {
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                  message + QStringLiteral("\n\n") + location, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // a path or address is shown as it is
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton *copy = box.addButton(QApplication::tr("Copy"), QMessageBox::ActionRole);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  if (box.clickedButton() == copy) QGuiApplication::clipboard()->setText(location);
}
