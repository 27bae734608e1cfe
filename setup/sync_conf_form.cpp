// The form of the sync configuration dialog, built as the designer would.
#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "setup/named_widget.h"
#include "setup/sync_conf.h"
#include "ui/widgets/offered_link.h"

namespace {

// The dialog's translation context, so the form's strings and the dialog logic's strings are
// looked up under one name.
QString Tr(const char *text) { return QApplication::translate("SyncConf", text); }

// A row indented below a radio button.
QHBoxLayout *Indented(QVBoxLayout *into) {
  // The new row starts with 20 pixels of spacing so its widgets line up under the radio button's
  // text; the outer layout owns it once added.
  auto *row = new QHBoxLayout();
  row->setSpacing(6);
  row->addSpacing(20);
  into->addLayout(row);
  return row;
}

}  // namespace

// Builds four group boxes stacked top to bottom (folders, schedule, transfer, filter) and an
// OK/Cancel row, setting every field of the form. Widgets get their parents through NamedWidget
// and layouts theirs when added, so Qt frees all of them with the dialog.
void SyncConfForm::setupUi(QDialog *dialog) {
  dialog->setObjectName(QStringLiteral("SyncConf"));
  dialog->setWindowTitle(Tr("Sync Configuration"));
  // A starting size; the layouts still set the minimum.
  dialog->resize(464, 600);
  dialog->setModal(true);
  dialog->setWindowIcon(QIcon(QStringLiteral(":/quillfern/Resources/SyncSettings.png")));
  // A fixed English locale, so widgets that show numbers, such as the spin box, format them the
  // same whatever the system locale.
  dialog->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  auto *main = new QVBoxLayout(dialog);
  main->setSpacing(6);
  main->setContentsMargins(11, 11, 11, 11);

  ctlSyncInfo = NamedWidget<QGroupBox>("ctlSyncInfo", dialog, Tr(" Sync folder "));
  auto *info = new QGridLayout(ctlSyncInfo);
  info->setSpacing(5);
  // A smaller top margin sits under the group title.
  info->setContentsMargins(11, 5, 11, 11);
  ctlFromIcon = NamedWidget<QLabel>("ctlFromIcon", ctlSyncInfo);
  // Icons are set only later by the dialog, so a minimum size keeps the icon column from
  // collapsing while they are empty.
  ctlFromIcon->setMinimumSize(16, 16);
  ctlFromPath = NamedWidget<QLabel>("ctlFromPath", ctlSyncInfo);
  ctlToIcon = NamedWidget<QLabel>("ctlToIcon", ctlSyncInfo);
  ctlToIcon->setMinimumSize(16, 16);
  ctlToPath = NamedWidget<QLabel>("ctlToPath", ctlSyncInfo);
  // Row 0 is the source and row 1 the target; column 0 holds icons and column 1 paths.
  info->addWidget(ctlFromIcon, 0, 0);
  info->addWidget(ctlFromPath, 0, 1);
  info->addWidget(ctlToIcon, 1, 0);
  info->addWidget(ctlToPath, 1, 1);
  main->addWidget(ctlSyncInfo);

  groupBox = NamedWidget<QGroupBox>("groupBox", dialog, Tr(" Schedule "));
  auto *schedule = new QVBoxLayout(groupBox);
  btnAutoDetect = NamedWidget<QRadioButton>("btnAutoDetect", groupBox, Tr("Auto-Sync"));
  // Init relies on this default when a profile says auto or has no type.
  btnAutoDetect->setChecked(true);
  schedule->addWidget(btnAutoDetect);
  label = NamedWidget<QLabel>("label", groupBox, Tr("Quillfern detects changes and syncs automatically"));
  Indented(schedule)->addWidget(label);
  btnCustomized = NamedWidget<QRadioButton>("btnCustomized", groupBox, Tr("Customized Sync"));
  schedule->addWidget(btnCustomized);
  QHBoxLayout *every = Indented(schedule);
  btnDetectEvery = NamedWidget<QRadioButton>("btnDetectEvery", groupBox, Tr("Syncs every"));
  // Under Customized, the minutes choice is the default over the hourly one.
  btnDetectEvery->setChecked(true);
  ctlDetectEveryMin = NamedWidget<QLineEdit>("ctlDetectEveryMin", groupBox);
  // Two characters hold at most 99; the 1 to 99 range itself comes from the validator Init adds.
  ctlDetectEveryMin->setMaxLength(2);
  // The interval shown when the profile stores none.
  ctlDetectEveryMin->setText(QStringLiteral("10"));
  ctlDetectEveryMinText = NamedWidget<QLabel>("ctlDetectEveryMinText", groupBox, Tr("min"));
  every->addWidget(btnDetectEvery);
  every->addWidget(ctlDetectEveryMin);
  every->addWidget(ctlDetectEveryMinText);
  every->addStretch();
  btnDetectEveryHour =
      NamedWidget<QRadioButton>("btnDetectEveryHour", groupBox, Tr("Syncs every hour on the hour"));
  Indented(schedule)->addWidget(btnDetectEveryHour);
  btnManual = NamedWidget<QRadioButton>("btnManual", groupBox, Tr("Syncs manually"));
  schedule->addWidget(btnManual);
  main->addWidget(groupBox);
  // All five schedule buttons share groupBox as parent, so by Qt's auto-exclusivity only one of
  // the five could be checked; the two groups instead make two separate sets: the three schedule
  // kinds, and minutes against hourly.
  buttonGroup = new QButtonGroup(dialog);
  buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
  buttonGroup->addButton(btnAutoDetect);
  buttonGroup->addButton(btnCustomized);
  buttonGroup->addButton(btnManual);
  buttonGroup_2 = new QButtonGroup(dialog);
  buttonGroup_2->setObjectName(QStringLiteral("buttonGroup_2"));
  buttonGroup_2->addButton(btnDetectEvery);
  buttonGroup_2->addButton(btnDetectEveryHour);

  verticalGroupBox = NamedWidget<QGroupBox>("verticalGroupBox", dialog, Tr(" Transfer "));
  auto *transfer = new QVBoxLayout(verticalGroupBox);
  ctlSingleThread = NamedWidget<QRadioButton>("ctlSingleThread", verticalGroupBox,
                                       Tr("Large file mode - Upload sequentially"));
  ctlMultiThread = NamedWidget<QRadioButton>("ctlMultiThread", verticalGroupBox, Tr("Small file mode"));
  // Init checks it again and enables the count widgets from there.
  ctlMultiThread->setChecked(true);
  transfer->addWidget(ctlSingleThread);
  transfer->addWidget(ctlMultiThread);
  auto *count = new QHBoxLayout();
  ctlThreadCountText0 = NamedWidget<QLabel>("ctlThreadCountText0", verticalGroupBox, Tr("Upload"));
  ctlThreadCount = NamedWidget<QSpinBox>("ctlThreadCount", verticalGroupBox);
  // Setting the range lifts the spin box's initial 0 up to 1, the value kept when a profile stores
  // no thread count.
  ctlThreadCount->setRange(1, 10);
  ctlThreadCountText1 =
      NamedWidget<QLabel>("ctlThreadCountText1", verticalGroupBox, Tr("file(s) simultaneously"));
  count->addWidget(ctlThreadCountText0);
  count->addWidget(ctlThreadCount);
  count->addWidget(ctlThreadCountText1);
  count->addStretch();
  transfer->addLayout(count);
  main->addWidget(verticalGroupBox);

  groupBox1 = NamedWidget<QGroupBox>("groupBox1", dialog, Tr(" Sync Filter "));
  auto *filter = new QVBoxLayout(groupBox1);
  auto *filterHead = new QHBoxLayout();
  label_2 = NamedWidget<QLabel>("label_2", groupBox1, Tr("Do not sync following files(Separate per line)"));
  // The label's text is a link around the translated word "Help"; RouteLinks decides what a click
  // does.
  ctlSyncFilterHelp = NamedWidget<QLabel>(
      "ctlSyncFilterHelp", groupBox1,
      QStringLiteral("<a href=\"https://quillfern.app/help/sync-filter\">%1</a>").arg(Tr("Help")));
  RouteLinks(ctlSyncFilterHelp);  // the browser, or the address shown to copy
  filterHead->addWidget(label_2);
  filterHead->addStretch();
  filterHead->addWidget(ctlSyncFilterHelp);
  filter->addLayout(filterHead);
  ctlFilter = NamedWidget<QPlainTextEdit>("ctlFilter", groupBox1);
  filter->addWidget(ctlFilter);
  main->addWidget(groupBox1);

  auto *buttons = new QHBoxLayout();
  buttons->addStretch();
  btnOK = NamedWidget<QPushButton>("btnOK", dialog, Tr("OK"));
  // As the default button, OK is pressed by Enter in the minutes field.
  btnOK->setDefault(true);
  btnCancel = NamedWidget<QPushButton>("btnCancel", dialog, Tr("Cancel"));
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  main->addLayout(buttons);

  // Focus moves through the schedule, transfer and filter controls to the buttons; the folder
  // labels take no focus and are left out.
  QWidget::setTabOrder(btnAutoDetect, btnCustomized);
  QWidget::setTabOrder(btnCustomized, btnDetectEvery);
  QWidget::setTabOrder(btnDetectEvery, ctlDetectEveryMin);
  QWidget::setTabOrder(ctlDetectEveryMin, btnDetectEveryHour);
  QWidget::setTabOrder(btnDetectEveryHour, btnManual);
  QWidget::setTabOrder(btnManual, ctlSingleThread);
  QWidget::setTabOrder(ctlSingleThread, ctlMultiThread);
  QWidget::setTabOrder(ctlMultiThread, ctlThreadCount);
  QWidget::setTabOrder(ctlThreadCount, ctlFilter);
  QWidget::setTabOrder(ctlFilter, btnOK);
  QWidget::setTabOrder(btnOK, btnCancel);
}
