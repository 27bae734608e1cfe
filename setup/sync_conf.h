#pragma once
// SyncConf: edits the schedule, transfer strategy and filter of a profile and
// shows its two folders. Made with the main window as parent it saves the
// whole profile to the account server on OK (the profile list's dialog);
// made with the add-sync dialog it only writes the values into the profile,
// which that dialog stores itself. GUI thread only.
#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class Quillfern;
struct _SYNCOBJ;

// The generated form's widgets, by their object names.
struct SyncConfForm {
  QGroupBox *ctlSyncInfo, *groupBox, *verticalGroupBox, *groupBox1;
  QLabel *ctlFromIcon, *ctlFromPath, *ctlToIcon, *ctlToPath;
  QRadioButton *btnAutoDetect, *btnCustomized, *btnDetectEvery, *btnDetectEveryHour, *btnManual;
  QLabel *label, *ctlDetectEveryMinText;
  QLineEdit *ctlDetectEveryMin;
  QRadioButton *ctlSingleThread, *ctlMultiThread;
  QLabel *ctlThreadCountText0, *ctlThreadCountText1;
  QSpinBox *ctlThreadCount;
  QLabel *label_2, *ctlSyncFilterHelp;
  QPlainTextEdit *ctlFilter;
  QPushButton *btnOK, *btnCancel;
  QButtonGroup *buttonGroup, *buttonGroup_2;

  void setupUi(QDialog *dialog);
};

class SyncConf : public QDialog {
  Q_OBJECT

 public:
  // Saving form: `window` is the main window, the parent and the saver.
  SyncConf(std::shared_ptr<_SYNCOBJ> profile, Quillfern *window);
  // Non-saving form (the add-sync dialog's advanced options).
  SyncConf(std::shared_ptr<_SYNCOBJ> profile, QWidget *parent);
  ~SyncConf() override;

  SyncConfForm &Form() { return ui; }

 public slots:
  virtual void OnAutoDetectToggled(bool) {}
  virtual void OnCustomizedToggled(bool checked);
  virtual void OnManualToggled(bool) {}
  virtual void OnSingleThreadToggled(bool) {}
  virtual void OnMultiThreadToggled(bool checked);
  virtual void OnOK();
  virtual void OnCancel();

 private:
  void Init();
  // Stores the profile through the window's account client: true when it
  // is stored or the user gave up (Cancel); false when the dialog stays open.
  bool Save();

  std::shared_ptr<_SYNCOBJ> profile;
  Quillfern *mainWindow = nullptr;
  SyncConfForm ui;
};
