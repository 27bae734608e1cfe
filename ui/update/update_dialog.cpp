#include "ui/update/update_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSettings>
#include <QSysInfo>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/browser/webengine_sandbox.h"
#include "ui/launch/external_launch.h"
#include "ui/update/system_browser_scheme_handler.h"
#include "ui/widgets/offered_link.h"

Update::Update(const VersionInfo &offer, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      offer_(offer) {
  ui.setupUi(this);
  // The main window's resources hold the picture.
  ui.label->setPixmap(QPixmap(QStringLiteral(":/quillfern/Resources/QuillfernIcon.png")));

  notesError_ = new QLabel(tr("Release notes could not be loaded"), this);
  notesError_->setTextFormat(Qt::PlainText);
  notesError_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notesError_->setWordWrap(true);
  notesError_->hide();
  // A web view that cannot start here would end the whole program: the
  // offer is shown without its notes, and the line says why.
  const QString viewProblem = WebEngineStartProblem();
  if (viewProblem.isEmpty()) MakeNotesView();
  ui.releasenoteLayout->addWidget(notesError_);

  connect(ui.btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui.btnUpdate, &QPushButton::clicked, this, &Update::OnUpdate);
  connect(ui.btnSkip, &QPushButton::clicked, this, &Update::OnSkipThisVersion);
  ui.ctlVersionQ->setText(tr("Quillfern %1 is now available. You have %2. Update now?")
                              .arg(offer_.version, QCoreApplication::applicationVersion()));
  ui.btnSkip->hide();

  notesAddress_ = ReleaseNotesUrl(offer_.release_note_url);
  if (!view_) {
    notesError_->setText(tr("Release notes cannot be shown: %1").arg(viewProblem));
    ShowNotesError();
    return;
  }
  // Only web pages load in the view.
  const QString scheme = notesAddress_.scheme().toLower();
  if (!offer_.release_note_url.isEmpty() && notesAddress_.isValid() &&
      (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
    view_->load(notesAddress_);
  else
    ShowNotesError();
}

void Update::MakeNotesView() {
  // The notes' page keeps nothing: no cookies on disk, a cache in memory.
  auto *profile = new QWebEngineProfile(this);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->cookieStore()->deleteAllCookies();
  profile->installUrlSchemeHandler("kvhttp", new SystemBrowserSchemeHandler(QStringLiteral("http"), profile));
  profile->installUrlSchemeHandler("kvhttps", new SystemBrowserSchemeHandler(QStringLiteral("https"), profile));
  view_ = new QWebEngineView(this);
  view_->setPage(new QWebEnginePage(profile, view_));
  ui.releasenoteLayout->addWidget(view_);
  // An error answer (a 404 page, a server error) ends its load as failed: its
  // body is no release notes and is not shown.
  // Only the notes' own load counts: a notes link (opened in the user's
  // browser) ends as a failed navigation of the view that leaves it as it is.
  connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (notesSettled_) return;
    notesSettled_ = true;
    if (!ok) ShowNotesError();
  });
}

void Update::ShowNotesError() {
  if (view_) {
    view_->stop();
    view_->hide();
  }
  notesError_->show();
}

QUrl Update::ReleaseNotesUrl(const QString &notes) {
  QUrl url(notes, QUrl::TolerantMode);
  const QString pairs = QStringLiteral("&app=%1&os=%2&osver=%3")
                            .arg(QString::fromUtf8(QUrl::toPercentEncoding(QCoreApplication::applicationName())),
                                 QString::fromUtf8(QUrl::toPercentEncoding(QSysInfo::productType())),
                                 QString::fromUtf8(QUrl::toPercentEncoding(QSysInfo::productVersion())));
  url.setQuery(url.query(QUrl::FullyEncoded) + pairs, QUrl::StrictMode);
  return url;
}

void Update::OnUpdate() {
  QSettings settings;
  settings.beginGroup(QStringLiteral("settings"));
  settings.setValue(QStringLiteral("autoupdate"), ui.ctlAutoUpdate->isChecked());
  settings.sync();
  // Without an updater the download page is the way to the new version: it
  // opens in the user's browser, or is shown to copy. A download address
  // that is refused is shown with the reason. Accepted means the update is
  // under way.
  const bool started = StartUpdater(offer_.download_url, log_, updaterPath_, OfferedUpdateFallbacks(this));
  done(started ? QDialog::Accepted : QDialog::Rejected);
}
