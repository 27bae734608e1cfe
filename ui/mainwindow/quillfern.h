#pragma once
// Quillfern: the program's main window, and the owner of everything the GUI
// thread shares with the other threads: the account client, the plug-in
// registry, the run queue (a SyncRunner with the profile table, the busy and
// quitting flags, the current run, the scheduler and runner threads), the
// tray and the form.
//
// Other threads reach the window only by posting KvEvents (event()) or by the
// named calls "MessageBox", "ShowFailSelection" (blocking) and "OnStopSync".
// Every method and slot below runs on the GUI thread unless its line says
// otherwise.
#include <QFuture>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "account/kv_core.h"
#include "common/json_object.h"
#include "common/retry_backoff.h"
#include "common/semaphore.h"
#include "contract/auth.h"
#include "core/engine/status_reporter.h"
#include "core/engine/sync_services.h"
#include "core/events/event_payloads.h"
#include "core/plugins/protocol_registry.h"
#include "core/runner/sync_runner.h"
#include "platform/asyncq/iasync.h"
#include "platform/browser/browser.h"
#include "platform/push/push.h"
#include "ui/mainwindow/tray_icon.h"
#include "ui_quillfern.h"

class ILogger;
class JumpList;
class KvUser;
class Protocol;
class QDialog;
class QMenu;
class QMessageBoxExt;
class QSessionManager;
class QTimer;
class QTreeWidgetItem;
class Quillfern;
class TaskbarButton;
struct _SYNCOBJ;

// What the program hands the window besides the server address; the
// defaults are the program's own.
struct QuillfernSetup {
  QString pluginFolder;  // where the plug-ins are found; empty: the program's folder
  ILogger *log = nullptr;  // null: the program's log
  // The authorisation library's exports, for a run whose storage must sign
  // in again; null where the library is not loaded.
  PFN_GetOAuth getOAuth1 = nullptr;
  PFN_GetOAuth getOAuth2 = nullptr;
  // The browser layer's GetBrowser, for web pages in the program's own
  // window (CustomBrowser) and links handed to the user's browser; null
  // where the layer is not loaded.
  PFN_GetBrowser getBrowser = nullptr;
  // The authorisation library's GetKvAuth, for the account sign-in; null:
  // no sign-in can be made.
  PFN_GetOAuth getKvAuth = nullptr;
  // The push layer's GetPush; null: no push connection.
  PFN_GetPush getPush = nullptr;
  // Waits of the account session, in milliseconds: the reconnection after a
  // lost push connection, and the step in which the sign-out and quit
  // threads test whether the run has ended.
  int pushReconnectMs = 5000;
  int runEndPollMs = 1000;
  // The runs' wait before another try of a file or a folder.
  int retryWaitMs = 1000;
  // When the account server does not answer a sign-in's account query (a
  // 5xx, no answer), the query is asked again by itself after this wait,
  // doubling up to the second, each with jitter; the user's own action
  // (opening the window) asks at once.
  int signInRetryMs = 5000;
  int signInRetryMaxMs = 300000;
  // The set-up dialogs, which live above the window: a new add-sync dialog
  // with the window as parent, and a new configuration dialog of a profile;
  // neither shown. Empty, or null returned: the window opens none.
  std::function<QDialog *(Quillfern *window)> makeAddSync;
  std::function<QDialog *(const std::shared_ptr<_SYNCOBJ> &profile, Quillfern *window)> makeSyncConf;
};

// Hands `job` to the window's async queue; without one (before the window
// made it, or after it released it) runs it at once on the calling thread,
// with 1 in place of a 0 parameter. Any thread.
void QueueAsyncObj(IAsyncObj *job, int parameter);

class Quillfern : public QMainWindow, public IAuthCallback_V2, public IAsyncObj, public IPushCallback {
  Q_OBJECT

 public:
  // `baseUrl` is the account server's base URL. Loads the plug-ins, opens
  // (and compacts) the history database, builds the form, tray and jump list,
  // starts the scheduler and asks for the profiles and updates in the
  // background; shows nothing. Throws the QString "InitAsyncQ has failed"
  // when the async queue cannot be made, and the AERROR of a history
  // database that cannot be opened.
  explicit Quillfern(const std::string &baseUrl, QWidget *parent = nullptr,
                     const QuillfernSetup &setup = QuillfernSetup());
  // Stops the run, ends the scheduler, the runner and the background jobs,
  // then releases the async queue before anything its jobs use.
  ~Quillfern() override;

  // --- services for the set-up dialogs (any thread) ---
  KvCore *GetCore() { return &core; }
  std::unordered_map<std::string, Protocol *> GetProtocols() const { return registry.All(); }
  Protocol *FindProtocol(const std::string &ids) const { return registry.Find(ids); }

  // Start-up: remembers whether the program started for the tray and posts
  // the show event (show unless `tray`).
  void ShowOnStart(bool tray);

  // --- runs ---
  // Starts the run of a profile now: true when it started; false when a run
  // is current, the profile is gone or it may not run here.
  bool StartProfileRun(const std::string &id);

  // --- tray ---
  void CreateTray();
  // A balloon unless the "notify" setting is off.
  void ShowTrayMessage(const QString &title, const QString &message,
                       QSystemTrayIcon::MessageIcon icon, int msecs);
  // Every language-dependent text, the tray, the jump list and the title;
  // then the profile load and the update check in the background.
  void RetranslateUi(bool first);

  // --- account ---
  // The account panel's "logout" link: the forced sign-out.
  void OnLogoutLink();
  // While signed in, asks for the push connection; the token's length.
  int ReconnectPush();
  // Bodies of the sign-out and quit threads: stop the run, wait until the
  // window has ended it, clear the tables; then forget the account and ask
  // for a sign-in again, or end the event loop. Their own threads.
  void LogoutWorker();
  void QuitWorker();

  // IAuthCallback_V2: the account sign-in's result (authorisation library's
  // thread), the parent of the sign-in window and its look.
  void OnAuthResult(int error) override;
  int GetParentWindow() override;
  int GetBrowserFlags() override { return 428; }

  // IPushCallback (GUI thread): the push connection's opening, refusal,
  // messages and end, and the token it authenticates with.
  void OnPushConnected() override;
  void OnPushConnectError(int error) override;
  void OnPushMessage(const char *text) override;
  int OnPushDisconnected() override;
  const char *GetPushToken() override { return pushToken.c_str(); }

  // IAsyncObj: the run-queue worker (an async-queue thread).
  void Process(int parameter) override;
  void Notify(int) override {}

  // --- state, for the dialogs and the tests ---
  bool IsBusy() const { return runner->IsBusy(); }
  bool SignInPending() const { return signInPending; }
  std::deque<std::string> QueuedIds() const;
  std::shared_ptr<_SYNCOBJ> CurrentRun() const;
  std::shared_ptr<_SYNCOBJ> Profile(const std::string &guid) const;
  TrayIcon *Tray() const { return tray.data(); }
  TaskbarButton *Taskbar() const { return taskbarButton; }
  JumpList *Jumps() const { return jumpList; }
  KvUser *AccountPanel() const { return accountPanel; }
  Ui::quillfernClass &Form() { return ui; }

 public slots:
  bool CheckUpdate(bool begintimer = false);
  bool DoAuth(bool showauth = false);
  virtual void OnAddSync();
  virtual void OnRemoveSync();
  virtual void OnSyncNow();
  virtual void OnStopSync();
  virtual void OnSyncConfig();
  virtual void OnCheckUpdate();
  virtual void OnLogout();
  virtual void OnQuit();
  virtual void OnSettings();
  virtual void OnAddSyncFinished(int rtn);
  virtual void OnSyncConfiguration(QTreeWidgetItem *item, int column);
  virtual void OnSyncObjectChanged();
  virtual void OnSyncObjectClicked(QTreeWidgetItem *item, int column);
  virtual void OnSyncConfFinished(int rtn);
  virtual void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
  virtual void Activate(bool showauth);
  virtual void ActivateFromTray();
  virtual void OnViewHistoryChecked(bool checked);
  virtual void messageClicked();
  virtual void OnUpdateLink(QString href);
  virtual void OnReleaseNote(QString href);
  virtual void OnTimer();
  virtual void commitDataRequest(QSessionManager &mgr);
  virtual void UpdateNow(QString href);
  virtual void TabChanged(int index);
  virtual int MessageBox(QString title, QString message, QMessageBox::StandardButtons buttons,
                         QMessageBox::StandardButton defbutton);
  virtual int ShowFailSelection(int fail_count);
  virtual void LoadSyncs(bool showconf = false);
  virtual void UpdateSyncs();
  virtual void __OnShowMBEx(QMessageBoxExt *ext);

 protected:
  bool event(QEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  // The runner's hooks: a run's rows, balloon, report and buttons as it
  // starts; the buttons when the queue ran dry; the rows, balloon and report
  // as it ends, and the refreshed rows and history once its engine is gone.
  bool OnRunStarting(const std::shared_ptr<_SYNCOBJ> &profile, QObject *&report,
                     SyncServices &services);
  void OnRunsIdle();
  void OnRunEnding(const std::shared_ptr<_SYNCOBJ> &run, const std::shared_ptr<Sync> &engine);
  void OnRunGone();

  // event() handlers.
  void OnRunStarted();
  void OnRunTimes(const QString &elapsed, const QString &estimated);
  void OnTransfer(const _TRANSFER_STATUS &status);
  void OnStatusText(const QString &text);
  void OnRunCounters(const _SYNC_STATUS &status);
  void OnAuthorised(int error);
  // Rebuilds the history tree from the history database.
  void FillHistory();
  void OnUpdateOffer(const _QFUPDATEINFO &offer);
  // Looks up the newest version on the background pool, so the window stays
  // responsive while the server takes its time; `done` gets the answer on the
  // GUI thread (never once the window is gone).
  void LookUpLatestVersion(std::function<void(const LatestVersionAnswer &)> done);
  // A check the user asked for could not be made: one box, titled as the
  // update check, that says why.
  void ShowUpdateCheckFailure(const LatestVersionAnswer &answer);
  // UpdateNow; when the user asked for the update, a download page that no
  // browser opens (no updater) is shown to copy, and so is a download
  // address that is refused, with the reason.
  void StartUpdate(const QString &href, bool userAsked);
  // The title: the application name and version, and " beta" when the
  // running build's record (once the server has given it) says so.
  void ApplyWindowTitle();
  // Asks the server for the running build's record (pool thread; nothing
  // waits for it); the title and an open about box follow the answer on the
  // GUI thread.
  void AskVersionRecord();
  void OnVersionRecord();
  // Brings the window to the user: shown, restored from minimised, raised
  // and active. Every way of opening the window goes through it.
  void ShowWindow();
  void SaveChangedProfile(const std::shared_ptr<_SYNCOBJ> &profile);
  // "Error occurred while remove Quillfern setting", Retry or Cancel: true
  // for Retry.
  bool AskRetryAfterServerError();

  // The "Profiles" tab is the one shown: the profile commands may act on
  // its selection.
  bool ProfilesInView() const;
  // The current run when it has a display (progress row), else null.
  std::shared_ptr<_SYNCOBJ> DisplayedRun() const;
  // A profile that may not run here: made on another device for a local
  // folder, or a side whose plug-in is not loaded. Any thread.
  static bool IsBlockedHere(const _SYNCOBJ &profile, const std::string &deviceId);
  // Profile rows: the widget of column 0, the texts (and whether the runner may
  // start the profile here).
  void BuildRowWidget(_SYNCOBJ &profile, bool blocked);
  void RefreshRow(_SYNCOBJ &profile, const std::string &deviceId, const QDateTime &now,
                  bool withHistory);
  // Where the row of a new profile goes among the rows: the profiles in the
  // order the server made their items (by item id).
  int RowPosition(const std::string &itemId) const;
  // Removes a profile from the table and its row from the tree.
  void ForgetProfile(const std::string &guid);
  // Empties the profile table and the tree.
  void ClearProfiles();
  // Stops the current run, empties the queue and waits until the window has
  // ended the run (one-second steps), then clears the table. The workers'
  // common part.
  void StopRunsAndClear();
  // The quit thread's last step, on the GUI thread once the runs have
  // stopped: starts the update the user accepted as the program quits, then
  // ends the event loop.
  void EndProgram();
  // Runs a worker body on a detached thread of its own.
  void StartWorker(void (Quillfern::*body)());
  // Runs `job` on Qt's global pool; the destructor waits for it.
  void RunInBackground(std::function<void()> job);
  // Opens the push connection (a new push object) while signed in; closes it.
  void ConnectPush();
  void DisconnectPush();
  // The push operations' handlers (GUI thread); true when the message is
  // accepted (its "message" then shows as a balloon).
  void RegisterPushOperations();
  bool OnPushReportAck(JsonObject message);
  bool OnPushLogout(JsonObject message);
  bool OnPushOpenUrl(JsonObject message);
  bool OnPushItemRemoved(JsonObject message);
  bool OnPushDeactivate(JsonObject message);
  bool OnPushNewVersion(JsonObject message);
  // Posts the forced sign-out to the window. Any thread.
  void ForceSignOut();
  // A sign-in whose account query the server did not answer: the token and
  // session it brought, kept (not signed in: the client holds no token) until
  // the query is asked again; the sign-in stays pending meanwhile.
  struct HeldSignIn {
    std::string token;
    std::string session;
    bool remembered = false;  // the remembered sign-in's token
  };
  // Keeps the sign-in and starts the wait before the next query.
  void HoldSignIn(const HeldSignIn &signIn);
  // Asks the account query again for the held sign-in, on the background
  // pool; its answer comes back to OnHeldSignInAnswer.
  void RetryHeldSignIn();
  void OnHeldSignInAnswer(const HeldSignIn &attempt, KvCore::UserAnswer answer);
  // Fills the sign-in object's addresses, arguments and window parameters.
  void PrepareSignIn(IOAuth2_V2 &auth, const std::string &deviceId);
  // A result of the sign-in object, whatever its length; "" when absent.
  static std::string SignInResult(IOAuth2_V2 &auth, const char *name);

  // --- members, in the order the window's parts are made ---
  KvUser *accountPanel = nullptr;
  KvCore core;
  ProtocolRegistry registry;
  std::shared_ptr<IAsyncQ> asyncQueue;
  std::shared_ptr<IOAuth2_V2> signIn;
  std::shared_ptr<IPush> push;  // GUI thread
  std::string pushToken;        // the token the current push object was given
  Semaphore windowSemaphore{0};
  QPointer<TrayIcon> tray;
  QMenu *trayMenu = nullptr;
  std::unordered_map<std::string, std::function<bool(JsonObject)>> pushOperations;
  bool trayStart = false;
  std::atomic<int> workers{0};  // sign-out and quit threads still running
  QTimer *runTimer = nullptr;
  bool signInPending = false;
  bool userUpdateCheck = false;  // a check the user asked for awaits its answer
  QString updateAtQuit;          // an accepted forced update's download, started at quit
  bool endingProgram = false;    // EndProgram is under way
  bool quitBegun = false;        // OnQuit ran: the window stays disabled until the program ends
  HeldSignIn heldSignIn;
  bool heldQueryRunning = false;
  std::unique_ptr<RetryBackoff> signInBackoff;  // made with the first held sign-in
  QTimer *signInRetryTimer = nullptr;
  TaskbarButton *taskbarButton = nullptr;
  JumpList *jumpList = nullptr;
  Ui::quillfernClass ui;

  QuillfernSetup setup;
  QPointer<QObject> runReport;  // the current run's report dialog
  StatusReporterOf<KvCore> statusReporter{&core};
  // Made in the constructor, ended in the destructor, before the parts its
  // runs use.
  std::unique_ptr<SyncRunner> runner;
  // Unreadable profile items already offered for removal (GUI thread): a
  // reload asks about each once, also while its question is still open.
  std::unordered_set<std::string> unreadableAsked;
  std::mutex backgroundMutex;
  std::vector<QFuture<void>> background;
};
