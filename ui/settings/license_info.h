#pragma once
// LicenseInfo: the about box of the settings dialog: the program's name and
// version linked to the running version's release notes, then the licence
// texts of the libraries the program uses.
#include <QDialog>
#include <QString>

#include <memory>

class KvCore;
namespace Ui {
class LicenseInfo;
}

class LicenseInfo : public QDialog {
  Q_OBJECT

 public:
  // Asks the account client for the running version's record (once; it is
  // kept after the first answer). A null client links the product page.
  LicenseInfo(KvCore *core, QWidget *parent);
  ~LicenseInfo() override;

  // The dialog's text. Every text is escaped; the link is the release notes'
  // when they are an http or https address, else the product page.
  static QString BuildText(const QString &application, const QString &version,
                           const QString &releaseNotes, const QString *licenseText);
  // The licence texts from the program's resources; false when missing.
  static bool ReadLicenseText(QString *text);

 private:
  std::unique_ptr<Ui::LicenseInfo> form_;
};
