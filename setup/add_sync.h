#pragma once
// AddSyncV2: the dialog in which the user creates a sync profile: a name, a
// source storage and folder and a target storage and folder. Each side is
// chosen among the loaded plug-ins, signed in (OAuth through the
// authorisation library, the credential form, or nothing), connected on a
// thread of the dialog's own, browsed and given a folder; OK stores the
// profile on the account server. Slots and events run on the GUI thread;
// ValidateCredentials runs on whichever thread calls the plug-in.
#include <QDialog>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "contract/auth.h"
#include "contract/protocol.h"
#include "setup/sync_side.h"

class BusyIndicator;
class Quillfern;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct _SYNCOBJ;

// The form "addsyncv2", by object name.
struct AddSyncForm {
  QLabel *label_2, *label, *label_3, *ctlConnectedSource, *ctlConnectedTarget, *ctlArrow;
  QLineEdit *ctlName;
  QComboBox *ctlSourceProtocol, *ctlTargetProtocol;
  QPushButton *btnConnectSource, *btnConnectTarget, *btnCreateFolderSource,
      *btnCreateFolderTarget, *btnAdvanced, *btnOK, *btnCancel;
  QTreeWidget *ctlSourceFolder, *ctlTargetFolder;
  BusyIndicator *ctlBusy;

  void setupUi(QDialog *dialog);
};

// Side of the square in which a connected side shows its storage's icon.
constexpr int kAccountIconSize = 16;
// Data role of a folder item's id in the two trees.
constexpr int kFolderIdRole = Qt::UserRole + 1;
// Size of the block ValidateCredentials answers.
constexpr size_t kTokenBlockSize = 65536;

// The token document in a zeroed block of kTokenBlockSize bytes from the C
// heap (released with free); null when the text and its NUL do not fit.
char *CopyToTokenBlock(const std::string &document);
// The account text of a protocol object (UTF-8 from a zeroed buffer); empty
// without an object or when the plug-in fails.
QString AccountText(const std::shared_ptr<IProtocol_V2> &instance);
// The file record of a folder (GetFileInfo, preset to a folder); a folder the
// plug-in cannot describe keeps its own id so it can still be listed.
_FS_FILE_V2 DescribeFolder(const std::shared_ptr<IProtocol_V2> &instance, const std::string &id);

class AddSyncV2 : public QDialog, public IAuthCallback_V2, public IProtocolAuth {
  Q_OBJECT

 public:
  // `parent` must be the main window.
  AddSyncV2(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
  // Waits for a connect thread still running, then lets the sides go.
  ~AddSyncV2() override;

  // Sign-in objects of the two OAuth kinds; the authorisation library's
  // exports unless replaced (tests).
  void SetAuthorizers(PFN_GetOAuth oauth1, PFN_GetOAuth oauth2);

  AddSyncForm &Form() { return ui; }
  std::shared_ptr<_SYNCOBJ> Profile() const { return profile; }
  _SYNCOBJINFO &Source() { return source; }
  _SYNCOBJINFO &Target() { return target; }

  // Sets the Connect buttons and storage lists after a connection attempt.
  void UpdateConnectButtons(bool enable);
  // Starts the sign-in of the side `current`: 0, or the plug-in's error
  // reading its field list, or an unknown sign-in kind (both shown as failed).
  int Authorize();
  // Lists one folder into the side's tree (GUI thread, blocking).
  void FetchFolder(_SYNCOBJINFO *side, QTreeWidgetItem *item);
  // "/" and the names below the top-level item down to `item`.
  static QString GetItemPath(QTreeWidgetItem *item);
  // The "Authentication failed" box.
  static void ShowAuthFailed(QWidget *parent, Protocol *plugin);

  // IAuthCallback_V2: posts the result (the library's thread, or the GUI
  // thread for the credential form).
  void OnAuthResult(int error) override;
  int GetParentWindow() override;
  int GetBrowserFlags() override { return 289; }

  // IProtocolAuth: a fresh token for the requesting plug-in, or null.
  char *ValidateCredentials(IProtocol_V2 *requester, const char *request) override;
  void FreeMem(char *p) override;

 public slots:
  virtual void OnSourceProtocolChanged(int index);
  virtual void OnTargetProtocolChanged(int index);
  virtual void OnConnectSource();
  virtual void OnConnectTarget();
  virtual void OnSourceFolderExpand(QTreeWidgetItem *item);
  virtual void OnTargetFolderExpand(QTreeWidgetItem *item);
  virtual void OnFolderSelChanged();
  virtual void OnCreateFolderSource();
  virtual void OnCreateFolderTarget();
  virtual void OnOK();
  virtual void OnSettings();

 protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void ProtocolChanged(_SYNCOBJINFO *side, QComboBox *list, QPushButton *connectButton, int index);
  void ConnectSide(_SYNCOBJINFO *side, QComboBox *list);
  void CreateFolder(_SYNCOBJINFO *side);
  // The box that says a folder was not made, and why (plain text).
  void TellFolderNotCreated(const QString &name, const QString &why);
  // A new protocol object of the side's plug-in, or null.
  std::shared_ptr<IProtocol_V2> MakeInstance(_SYNCOBJINFO *side);
  // Empties the side's tree and account label.
  void ClearSide(_SYNCOBJINFO *side);
  // A sign-in object for the kind, or null.
  std::shared_ptr<IAuth> MakeAuthorizer(int type, _SYNCOBJINFO *side);
  void OnSignInResult(int error);
  void OnSideConnected(_SYNCOBJINFO *side);
  void SignInFailed(_SYNCOBJINFO *side);
  // Ends a sign-in that did not connect: the side's authoriser dropped, the
  // lists and Connect buttons enabled again, the busy indicator hidden.
  void EndSignIn(_SYNCOBJINFO *side);
  // The connect thread's body for one side.
  void ConnectThread(_SYNCOBJINFO *side);
  // The side's JSON object of the profile; false when it cannot be made.
  bool BuildSide(_SYNCOBJINFO *side, JsonObject *out, std::string *account, std::string *folder);
  // Stores the profile: true once stored; false when the user gave up or
  // the server refused it.
  bool StoreProfile();

  AddSyncForm ui;
  Quillfern *mainWindow;
  _SYNCOBJINFO source;
  _SYNCOBJINFO target;
  _SYNCOBJINFO *current = nullptr;
  std::shared_ptr<_SYNCOBJ> profile;
  PFN_GetOAuth getOAuth1;
  PFN_GetOAuth getOAuth2;
  std::thread connector;  // the connect thread; joined before the next and at the end
  // The credential form's entries at the last attempt, by the plug-in's
  // protocol id text; passwords included, so never written anywhere.
  std::map<QString, std::string> formEntries;
};
