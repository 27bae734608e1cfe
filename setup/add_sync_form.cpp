// The form of the add-sync dialog, built as the designer would.
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "setup/add_sync.h"
#include "setup/named_widget.h"
#include "ui/widgets/busy_indicator.h"

namespace {

// Every text of the form is translated in the "addsyncv2" context, the same text the dialog is
// given as its object name in setupUi.
QString Tr(const char *text) { return QApplication::translate("addsyncv2", text); }

// A horizontal row with the 6-pixel spacing that every row of the form uses; it has no parent, so
// it belongs to whichever layout it is added to.
QHBoxLayout *Row(const char *name) {
  auto *row = new QHBoxLayout();
  row->setObjectName(QString::fromLatin1(name));
  row->setSpacing(6);
  return row;
}

// An editable combo box for picking a storage, with 24-pixel icons beside its entries; because it
// is editable, `text` stands in its edit field before any entry is chosen.
QComboBox *StorageList(const char *name, QWidget *parent, const QString &text) {
  auto *list = NamedWidget<QComboBox>(name, parent);
  list->setEditable(true);
  list->setIconSize(QSize(24, 24));
  list->setCurrentText(text);
  return list;
}

// The button starts disabled with a 16-pixel icon; nothing in this form enables it, so that is
// left to the code that drives the dialog.
QPushButton *CreateFolderButton(const char *name, QWidget *parent) {
  auto *button = NamedWidget<QPushButton>(name, parent, Tr("Create New Folder"));
  button->setEnabled(false);
  button->setIcon(QIcon(QStringLiteral(":/quillfern/Resources/createfolder.png")));
  button->setIconSize(QSize(16, 16));
  return button;
}

QLabel *AccountLabel(const char *name, QWidget *parent) {
  auto *label = NamedWidget<QLabel>(name, parent);
  // A square of the icon's size: stretched contents would squash the icon.
  label->setFixedSize(kAccountIconSize, kAccountIconSize);
  // Centring keeps a picture smaller than the square in its middle.
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A one-column sortable tree for folders; the header stays visible but shows no sort arrow, and
// the title of its only column is the literal "1".
QTreeWidget *FolderTree(const char *name, QWidget *parent) {
  auto *tree = NamedWidget<QTreeWidget>(name, parent);
  tree->setColumnCount(1);
  tree->headerItem()->setText(0, QStringLiteral("1"));
  tree->setSortingEnabled(true);
  tree->header()->setVisible(true);
  tree->header()->setProperty("showSortIndicator", false);
  return tree;
}

}  // namespace

// Builds the whole widget tree on `dialog`: a profile-name row, a grid, then a button row. Every
// widget is parented to `dialog`, so the pointers stored in the members stay valid as long as the
// dialog lives.
void AddSyncForm::setupUi(QDialog *dialog) {
  dialog->setObjectName(QStringLiteral("addsyncv2"));
  dialog->setWindowTitle(Tr("Add Sync"));
  dialog->resize(793, 481);
  dialog->setWindowIcon(QIcon(QStringLiteral(":/quillfern/Resources/AddSync.png")));
  // The locale is pinned to US English, which the dialog's children inherit instead of the system
  // locale.
  dialog->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

  // Passing `dialog` makes this its top layout; all content goes into the inner column, so the
  // 11-pixel margins apply once around everything.
  auto *outer = new QVBoxLayout(dialog);
  outer->setObjectName(QStringLiteral("verticalLayout_6"));
  outer->setSpacing(6);
  outer->setContentsMargins(11, 11, 11, 11);
  auto *column = new QVBoxLayout();
  column->setObjectName(QStringLiteral("verticalLayout_2"));
  column->setSpacing(6);
  outer->addLayout(column);

  QHBoxLayout *nameRow = Row("horizontalLayout_2");
  label_2 = NamedWidget<QLabel>("label_2", dialog, Tr("Profile name"));
  label_2->setAccessibleName(Tr("Profile name"));
  ctlName = NamedWidget<QLineEdit>("ctlName", dialog);
  // The label and the edit carry the same accessible name, so assistive tools announce the field
  // alike whichever of them they reach.
  ctlName->setAccessibleName(Tr("Profile name"));
  nameRow->addWidget(label_2);
  nameRow->addWidget(ctlName);
  nameRow->addStretch();
  column->addLayout(nameRow);

  auto *grid = new QGridLayout();
  grid->setObjectName(QStringLiteral("gridLayout_2"));
  grid->setSpacing(6);
  label = NamedWidget<QLabel>("label", dialog, Tr("From"));
  label_3 = NamedWidget<QLabel>("label_3", dialog, Tr("To"));
  // Grid layout: labels in row 0, storage pickers in row 2, account icon and create-folder rows in
  // row 5, folder trees in row 6; From is column 0, To is column 2, and column 1 holds only the
  // arrow between the trees.
  grid->addWidget(label, 0, 0);
  grid->addWidget(label_3, 0, 2);
  ctlSourceProtocol = StorageList("ctlSourceProtocol", dialog, Tr("Select sync from"));
  btnConnectSource = NamedWidget<QPushButton>("btnConnectSource", dialog, Tr("Connect"));
  // Both Connect buttons start disabled; setupUi never enables them.
  btnConnectSource->setEnabled(false);
  QHBoxLayout *sourceRow = Row("horizontalLayout_5");
  sourceRow->addWidget(ctlSourceProtocol);
  sourceRow->addWidget(btnConnectSource);
  grid->addLayout(sourceRow, 2, 0);
  ctlTargetProtocol = StorageList("ctlTargetProtocol", dialog, Tr("Select sync to"));
  btnConnectTarget = NamedWidget<QPushButton>("btnConnectTarget", dialog, Tr("Connect"));
  btnConnectTarget->setEnabled(false);
  QHBoxLayout *targetRow = Row("horizontalLayout_6");
  targetRow->addWidget(ctlTargetProtocol);
  targetRow->addWidget(btnConnectTarget);
  grid->addLayout(targetRow, 2, 2);
  ctlConnectedSource = AccountLabel("ctlConnectedSource", dialog);
  btnCreateFolderSource = CreateFolderButton("btnCreateFolderSource", dialog);
  QHBoxLayout *sourceAccount = Row("horizontalLayout_3");
  sourceAccount->addWidget(ctlConnectedSource);
  sourceAccount->addWidget(btnCreateFolderSource);
  sourceAccount->addStretch();
  grid->addLayout(sourceAccount, 5, 0);
  ctlConnectedTarget = AccountLabel("ctlConnectedTarget", dialog);
  btnCreateFolderTarget = CreateFolderButton("btnCreateFolderTarget", dialog);
  QHBoxLayout *targetAccount = Row("horizontalLayout_4");
  targetAccount->addWidget(ctlConnectedTarget);
  targetAccount->addWidget(btnCreateFolderTarget);
  targetAccount->addStretch();
  grid->addLayout(targetAccount, 5, 2);
  ctlSourceFolder = FolderTree("ctlSourceFolder", dialog);
  ctlArrow = NamedWidget<QLabel>("ctlArrow", dialog);
  ctlArrow->setPixmap(QPixmap(QStringLiteral(":/quillfern/Resources/arrow.png")));
  ctlTargetFolder = FolderTree("ctlTargetFolder", dialog);
  grid->addWidget(ctlSourceFolder, 6, 0);
  grid->addWidget(ctlArrow, 6, 1);
  grid->addWidget(ctlTargetFolder, 6, 2);
  column->addLayout(grid);

  QHBoxLayout *buttons = Row("horizontalLayout");
  ctlBusy = NamedWidget<BusyIndicator>("ctlBusy", dialog);
  ctlBusy->setMinimumSize(16, 16);
  btnAdvanced = NamedWidget<QPushButton>("btnAdvanced", dialog, Tr("Advanced options"));
  btnOK = NamedWidget<QPushButton>("btnOK", dialog, Tr("OK"));
  // OK starts disabled but is the default button, so once it is enabled, Enter in the dialog
  // presses it.
  btnOK->setEnabled(false);
  btnOK->setDefault(true);
  btnCancel = NamedWidget<QPushButton>("btnCancel", dialog, Tr("Cancel"));
  // The stretch after the busy indicator pushes the three buttons to the right edge while the
  // indicator keeps at least 16 by 16 pixels on the left.
  buttons->addWidget(ctlBusy);
  buttons->addStretch();
  buttons->addWidget(btnAdvanced);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  column->addLayout(buttons);

  // Tab order runs down the whole From column, then the To column, then the buttons, rather than
  // following the grid's rows.
  QWidget *order[] = {ctlName,          ctlSourceProtocol, btnConnectSource,      btnCreateFolderSource,
                      ctlSourceFolder,  ctlTargetProtocol, btnConnectTarget,      btnCreateFolderTarget,
                      ctlTargetFolder,  btnAdvanced,       btnOK,                 btnCancel};
  // Each pass chains one widget after the one before it; starting at 1 keeps order[i - 1] in
  // range, so twelve widgets make eleven setTabOrder calls.
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
}
