#pragma once
// LicenseInfo: the about box of the settings dialog: the program's name and
// version linked to the running version's release notes, then the licence
// texts of the libraries the program uses. GUI thread.
#include <QDialog>
#include <QString>

#include <memory>

class KvCore;
struct VersionInfo;
namespace Ui {
class LicenseInfo;
}

class LicenseInfo : public QDialog {
  Q_OBJECT

 public:
  // Links the release notes of the running version's record when the
  // account client keeps one (it never asks the server: nothing waits);
  // otherwise, and with a null client, the product page.
  LicenseInfo(KvCore *core, QWidget *parent);
  ~LicenseInfo() override;

  // The running version's record has come: its release notes are linked.
  void ShowVersionRecord(const VersionInfo &record);

  // The dialog's text. Every text is escaped; the link is the release notes'
  // when they are an http or https address, else the product page.
  static QString BuildText(const QString &application, const QString &version,
                           const QString &releaseNotes, const QString *licenseText);
  // The licence texts from the program's resources; false when missing.
  static bool ReadLicenseText(QString *text);

 private:
  void ShowText(const QString &releaseNotes);

  std::unique_ptr<Ui::LicenseInfo> form_;
};
