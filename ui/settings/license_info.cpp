/*
 * Builds the about dialog's HTML: the program name and version, linked to the release notes or to
 * the product page, followed by the licence text from the resources. The constructor fills the
 * dialog from the account client's cached version record, and ShowVersionRecord refills it when a
 * record arrives later. Both go through ShowText, which rereads the licence each time. BuildText
 * and ReadLicenseText are static, so they can run without a dialog.
 */
#include "ui/settings/license_info.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QUrl>

#include "account/kv_core.h"
#include "common/web_address.h"
#include "core/app/app_paths.h"
#include "core/app/product.h"
#include "ui/widgets/offered_link.h"
#include "ui_license_info.h"

namespace {

// Only web addresses become links: a server could name any scheme.
QString WebLinkOr(const QString &candidate, const QString &fallback) {
  // The candidate is parsed strictly; whatever IsWebPageAddress refuses is replaced by the
  // fallback, and an accepted address is returned fully percent-encoded.
  const QUrl url(candidate, QUrl::StrictMode);
  if (IsWebPageAddress(url)) return url.toString(QUrl::FullyEncoded);
  return fallback;
}

}  // namespace

LicenseInfo::LicenseInfo(KvCore *core, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      form_(std::make_unique<Ui::LicenseInfo>()) {
  InitShellResources();
  form_->setupUi(this);
  connect(form_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Links go to the user's browser; where none is set up, the address is
  // shown for the user to copy.
  connect(form_->ctlLicense, &QTextBrowser::anchorClicked, this,
          [this](const QUrl &url) { OpenOfferedLink(this, url); });

  // The record is read only when the client exists and CachedVersionInfo succeeds; otherwise an
  // empty string goes on, which WebLinkOr treats like any other candidate.
  VersionInfo record;
  ShowText(core && core->CachedVersionInfo(&record) ? record.release_note_url : QString());
}

void LicenseInfo::ShowVersionRecord(const VersionInfo &record) { ShowText(record.release_note_url); }

void LicenseInfo::ShowText(const QString &releaseNotes) {
  QString license;
  // When the licence resource is missing, a null pointer is passed, and the text ends after the
  // version line.
  const bool haveLicense = ReadLicenseText(&license);
  form_->ctlLicense->setText(BuildText(QCoreApplication::applicationName(),
                                       QCoreApplication::applicationVersion(), releaseNotes,
                                       haveLicense ? &license : nullptr));
}

LicenseInfo::~LicenseInfo() = default;

QString LicenseInfo::BuildText(const QString &application, const QString &version,
                               const QString &releaseNotes, const QString *licenseText) {
  const QString link = WebLinkOr(releaseNotes, QString::fromLatin1(QF_PRODUCT_PAGE));
  // The four arguments fill %1 to %4 in order, and %1 appears twice. For example, "Quillfern",
  // "Version", "1.2" gives a heading Quillfern and the link text "Quillfern Version 1.2". Escaping
  // the link turns & into &amp;, which the HTML reads back as &.
  QString text = QString("<h2><b>%1</b></h2><br/><a href=\"%4\">%1 %2 %3</a><br/>")
                     .arg(application.toHtmlEscaped(), QCoreApplication::translate("LicenseInfo", "Version").toHtmlEscaped(),
                          version.toHtmlEscaped(), link.toHtmlEscaped());
  // Escaping comes before the newline replacement, so the inserted <br/> tags stay markup.
  if (licenseText) text += licenseText->toHtmlEscaped().replace("\n", "<br/>");
  return text;
}

bool LicenseInfo::ReadLicenseText(QString *text) {
  // Called again here because this static function can run without the constructor having loaded
  // the resources.
  InitShellResources();
  QFile file(":/quillfern/Resources/license.txt");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream stream(&file);
  // Decodes the resource as UTF-8.
  stream.setCodec("UTF-8");
  *text = stream.readAll();
  return true;
}
