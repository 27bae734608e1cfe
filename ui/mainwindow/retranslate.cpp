// The window's language-dependent texts, the jump list, the title, and the
// background profile load and update check that follow every change.
#include <QApplication>
#include <QTimer>

#include "account/account_records.h"
#include "ui/mainwindow/jump_list.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/settings/license_info.h"

namespace {

const char kProductSite[] = "https://quillfern.tarvok.com";
const char kOtherProductSite[] = "https://mossleaf.tarvok.com/";
// 12 × 60 × 60 × 1000 = 43,200,000 ms, that is twelve hours, which still fits in the int that
// QTimer::singleShot takes.
constexpr int kUpdateCheckMs = 12 * 60 * 60 * 1000;

JumpListItem Link(const QString &title, const QIcon &icon, const QString &target) {
  JumpListItem item;
  item.type = JumpListItem::Type::Link;
  item.title = title;
  item.icon = icon;
  item.target = QUrl(target);
  return item;
}

}  // namespace

// The title is the application name and version. " beta" is added only when a cached version
// record exists and marks a beta, so before the first answer arrives the title has no suffix.
void Quillfern::ApplyWindowTitle() {
  QString title = QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion();
  VersionInfo record;
  if (core.CachedVersionInfo(&record) && record.is_beta) title += QApplication::tr(" beta");
  setWindowTitle(title);
}

// Runs on a background thread. Whether GetVersionInfo throws or not, OnVersionRecord is still
// queued, so the title is redone each time.
void Quillfern::AskVersionRecord() {
  try {
    core.GetVersionInfo();
  } catch (...) {
    // no answer: the title stays as it is
  }
  // Queued so that the window's title and children are touched only on the object's own (GUI)
  // thread.
  QMetaObject::invokeMethod(this, [this] { OnVersionRecord(); }, Qt::QueuedConnection);
}

void Quillfern::OnVersionRecord() {
  ApplyWindowTitle();
  VersionInfo record;
  if (!core.CachedVersionInfo(&record)) return;
  // Every LicenseInfo child gets the record; without a cached record only the title is redone.
  for (LicenseInfo *about : findChildren<LicenseInfo *>()) about->ShowVersionRecord(record);
}

void Quillfern::RetranslateUi(bool first) {
  ui.syncobj->setHeaderLabels({QApplication::tr("Profile"), QApplication::tr("Schedule"),
                               QApplication::tr("Files"), QApplication::tr("Last Sync")});
  ui.history->setHeaderLabels(
      {QApplication::tr("File"), QApplication::tr("Size"), QApplication::tr("Synced")});

  CreateTray();

  // The jump list's titles are translated, so it is rebuilt each time. On the first call a null
  // pointer is deleted, which does nothing.
  delete jumpList;
  jumpList = new JumpList(this);
  const QString product = QString::fromLatin1(kProductSite);
  JumpListCategory *own = jumpList->AddCategory(QCoreApplication::applicationName());
  own->AddItem(Link(QApplication::tr("Quillfern Information"), windowIcon(), product + "/"));
  own->AddItem(Link(QApplication::tr("Support"),
                    QIcon(QStringLiteral(":/quillfern/Resources/SupportIcon.png")),
                    QString::fromStdString(core.GetBaseUrl()) + "/helpdesk/"));
  own->AddItem(Link(QApplication::tr("FAQ"), QIcon(QStringLiteral(":/quillfern/Resources/FAQ.png")),
                    product + "/faq/"));
  own->SetVisible(true);
  JumpListCategory *family = jumpList->AddCategory(QApplication::tr("Our family"));
  family->AddItem(Link(QApplication::tr("Get Mossleaf"),
                       QIcon(QStringLiteral(":/tarvok/Resources/mossleaf2.png")),
                       QString::fromLatin1(kOtherProductSite)));
  family->SetVisible(true);

  ui.retranslateUi(this);

  // Nothing shown waits on the server: the title stands with the local
  // version until the running build's record comes.
  ApplyWindowTitle();

  // The profile load is started from a background task but runs on the GUI thread, through the
  // queued LoadSyncs(false).
  RunInBackground([this] {
    QMetaObject::invokeMethod(this, "LoadSyncs", Qt::QueuedConnection, Q_ARG(bool, false));
  });
  // One question for the record, which the update check asks for too.
  RunInBackground([this, first] {
    AskVersionRecord();
    CheckUpdate(first);
  });
  // Only the first call starts this single-shot timer. It fires once, twelve hours later, and
  // later language changes start none.
  if (first)
    QTimer::singleShot(kUpdateCheckMs, Qt::CoarseTimer, this,
                       [this] { RunInBackground([this] { CheckUpdate(true); }); });
}
