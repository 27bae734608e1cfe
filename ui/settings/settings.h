#pragma once
// Settings: the modal dialog of the program-wide settings (group "settings"):
// start with the system, language, updates, notifications, speed limits and
// log level; it also opens the log folder, the proxy dialog and the licence
// dialog. Opening it only re-applies the stored log level; the settings and
// the autostart entry are written when the user confirms with OK.
#include <QDialog>

#include <memory>

class KvCore;
namespace Ui {
class Settings;
}

class Settings : public QDialog {
  Q_OBJECT

 public:
  // The account client is used only by the licence dialog; it may be null.
  Settings(KvCore *core, QWidget *parent);
  ~Settings() override;

 public slots:
  virtual void OnProxy();
  virtual void OnDownloadLimitToggled(bool on);
  virtual void OnUploadLimitToggled(bool on);
  virtual void OnOpenLog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnLicense();
  virtual void OnLicenseLink(QString link);

 private:
  void Load();
  void Save();
  void ApplyLogLevel();

  std::unique_ptr<Ui::Settings> form_;
  KvCore *core_;
};
