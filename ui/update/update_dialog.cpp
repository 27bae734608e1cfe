#include "ui/update/update_dialog.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSysInfo>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "ui/launch/external_launch.h"
#include "ui/update/system_browser_scheme_handler.h"

Update::Update(const VersionInfo &offer, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      offer_(offer) {
  ui.setupUi(this);
  // The main window's resources hold the picture.
  ui.label->setPixmap(QPixmap(QStringLiteral(":/quillfern/Resources/QuillfernIcon.png")));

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

  connect(ui.btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui.btnUpdate, &QPushButton::clicked, this, &Update::OnUpdate);
  connect(ui.btnSkip, &QPushButton::clicked, this, &Update::OnSkipThisVersion);
  ui.ctlVersionQ->setText(tr("Quillfern %1 is now available. You have %2. Update now?")
                              .arg(offer_.version, QCoreApplication::applicationVersion()));
  ui.btnSkip->hide();

  notesAddress_ = ReleaseNotesUrl(offer_.release_note_url);
  // Only web pages load in the view.
  const QString scheme = notesAddress_.scheme().toLower();
  if (notesAddress_.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
    view_->load(notesAddress_);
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
  StartUpdater(offer_.download_url, log_, updaterPath_);
  accept();
}
