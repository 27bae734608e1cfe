// The window's side of the account session: showing or hiding itself, the
// sign-in and its result, the forced sign-out, and the sign-out and quit
// threads that wind a run down before the account or the program goes.
#include <QCoreApplication>
#include <QTreeWidget>

#include <chrono>

#include "account/remembered_login.h"
#include "common/aerror.h"
#include "common/write_log.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/sync/sync_object.h"
#include "ui/mainwindow/quillfern.h"

namespace {

constexpr int kResultBufferSize = 256;

// A result of the sign-in object; empty when it has none.
std::string SignInResult(IOAuth2_V2 &signIn, const char *name) {
  std::string value(kResultBufferSize, '\0');
  int length = static_cast<int>(value.size()) - 1;
  int result = signIn.GetResult(name, &value[0], &length);
  if (result == INSUFFICIENT_BUFFER) {
    value.assign(64 * 1024, '\0');
    length = static_cast<int>(value.size()) - 1;
    result = signIn.GetResult(name, &value[0], &length);
  }
  if (result != SUCCESS || length < 0) return std::string();
  value.resize(static_cast<size_t>(length));
  return value;
}

}  // namespace

void Quillfern::ShowOnStart(bool tray) {
  if (!schedulerThread) return;
  trayStart = tray;
  PostKvEvent<KvShowEvent>(this, !tray);
}

void Quillfern::Activate(bool showauth) {
  setEnabled(true);
  // Asked to open (tray, second start): the sign-in that follows shows the
  // window even when the program started for the tray.
  if (showauth) trayStart = false;
  if (!core.GetToken().empty()) {
    show();
    activateWindow();
    return;
  }
  hide();
  if (showauth) QMetaObject::invokeMethod(this, "DoAuth", Qt::QueuedConnection, Q_ARG(bool, true));
}

void Quillfern::ActivateFromTray() { Activate(true); }

bool Quillfern::DoAuth(bool showauth) {
  if (signInPending) return false;
  signInPending = true;
  core.SetToken(std::string());
  core.SetSession(std::string());
  ClearProfiles();
  core.GetDeviceId();  // the remembered sign-in is kept under it
  // The remembered sign-in is confirmed with the account server directly;
  // an interactive sign-in needs the account sign-in object, which this
  // window does not have yet.
  const std::string token = core.DecryptLogin(LoadRememberedLogin());
  if (token.empty()) {
    if (showauth)
      WriteLog(setup.log, LOG_WARNING, "[QUILLFERN ] No remembered sign-in and no sign-in page");
    signInPending = false;
    return false;
  }
  core.SetToken(token);
  bool known = false;
  try {
    known = core.FetchUser();
  } catch (AERROR) {
  }
  if (!known) {
    signInPending = false;
    PostKvEvent<KvSignOutEvent>(this);
    return false;
  }
  PostKvEvent<KvAuthResultEvent>(this, SUCCESS);
  return true;
}

void Quillfern::OnAuthResult(int error) {
  if (error == SUCCESS && signIn) {
    core.SetToken(SignInResult(*signIn, "token"));
    core.SetSession(SignInResult(*signIn, "tarvok_session"));
    try {
      if (!core.FetchUser()) error = AUTH_FAILED;
    } catch (AERROR) {
      PostKvEvent<KvSignOutEvent>(this);
      return;
    }
  }
  PostKvEvent<KvAuthResultEvent>(this, static_cast<AERROR>(error));
}

int Quillfern::GetParentWindow() {
  return core.GetToken().empty() ? 0 : static_cast<int>(winId());
}

void Quillfern::OnLogoutLink() { PostKvEvent<KvSignOutEvent>(this); }

int Quillfern::ReconnectPush() {
  const std::string token = core.GetToken();
  if (!token.empty()) PostKvEvent<KvOpenPushEvent>(this);
  return static_cast<int>(token.size());
}

// The push connection comes with the push layer; until then there is none
// to open or close.
void Quillfern::ConnectPush() {}
void Quillfern::DisconnectPush() {}

void Quillfern::StopRunsAndClear() {
  {
    std::lock_guard<std::mutex> lock(windowMutex);
    if (currentRun && currentRun->sync) currentRun->sync->Stop();
  }
  // The run ends when the window has handled its run-ended event.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(windowMutex);
      if (!currentRun) break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  {
    std::lock_guard<std::mutex> lock(windowMutex);
    std::lock_guard<std::mutex> profilesLock(profileMutex);
    profiles.clear();
    runQueue.clear();
  }
}

void Quillfern::LogoutWorker() {
  try {
    StopRunsAndClear();
    core.SetToken(std::string());
    core.SetSession(std::string());
    RemoveRememberedLogin();
    PostKvEvent<KvShowEvent>(this, true);
  } catch (...) {
  }
}

void Quillfern::QuitWorker() {
  try {
    StopRunsAndClear();
  } catch (...) {
  }
  // Handed to the GUI thread: ending its event loop from here would race it.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}
