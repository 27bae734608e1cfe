// The window's side of the account session: showing or hiding itself, the
// sign-in and its result, the forced sign-out, and the sign-out and quit
// threads that wind a run down before the account or the program goes.
#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <utility>

#include "account/remembered_login.h"
#include "account/system_info.h"
#include "common/aerror.h"
#include "common/write_log.h"
#include "core/app/user_name.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/sync/sync_object.h"
#include "ui/launch/external_launch.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/widgets/offered_link.h"

namespace {

constexpr int kResultBufferSize = 256;
// A result never needs more; a longer one is refused rather than grown forever.
constexpr int kResultBufferLimit = 64 * 1024;

// "#" and the red, green and blue parts in lower-case hexadecimal without
// leading zeros: (240, 240, 240) gives #f0f0f0, (0, 8, 255) gives #08ff.
QString BackgroundColourText(const QColor &colour) {
  return QStringLiteral("#") + QString::number(colour.red(), 16) +
         QString::number(colour.green(), 16) + QString::number(colour.blue(), 16);
}

}  // namespace

std::string Quillfern::SignInResult(IOAuth2_V2 &auth, const char *name) {
  for (int size = kResultBufferSize; size <= kResultBufferLimit; size *= 4) {
    std::string value(static_cast<size_t>(size), '\0');
    int length = size;
    const int result = auth.GetResult(name, &value[0], &length);
    if (result == INSUFFICIENT_BUFFER) continue;
    if (result != SUCCESS || length < 0 || length >= size) return std::string();
    value.resize(static_cast<size_t>(length));
    return value;
  }
  return std::string();
}

void Quillfern::ShowOnStart(bool tray) {
  trayStart = tray;
  PostKvEvent<KvShowEvent>(this, !tray);
}

void Quillfern::Activate(bool showauth) {
  if (quitBegun) {
    // The program is ending (a second start, the tray): the window comes up
    // as it is, disabled, and nothing new begins, not even a sign-in.
    if (!core.GetToken().empty()) ShowWindow();
    return;
  }
  setEnabled(true);
  // Asked to open (tray, second start): the sign-in that follows shows the
  // window even when the program started for the tray.
  if (showauth) trayStart = false;
  if (!core.GetToken().empty()) {
    ShowWindow();
    return;
  }
  hide();
  if (!showauth) return;
  // The user asks: a sign-in waiting for the account server is tried now.
  if (!heldSignIn.token.empty()) {
    RetryHeldSignIn();
    return;
  }
  QMetaObject::invokeMethod(this, "DoAuth", Qt::QueuedConnection, Q_ARG(bool, true));
}

void Quillfern::ActivateFromTray() { Activate(true); }

void Quillfern::ShowWindow() {
  // show() alone leaves a minimised window minimised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void Quillfern::PrepareSignIn(IOAuth2_V2 &auth, const std::string &deviceId) {
  const std::string defaultServer = KvCore::DefaultBaseUrl();
  const QString app = QCoreApplication::applicationName();
  {
    QSettings settings;
    settings.beginGroup(app + QStringLiteral("Access"));
    const QVariant login = settings.value(QStringLiteral("Login"));
    const QVariant token = settings.value(QStringLiteral("Token"));
    const std::string loginUrl =
        login.isNull() ? defaultServer + "/accounts/login/" : login.toString().toStdString();
    const std::string tokenUrl =
        token.isNull() ? defaultServer + "/accounts/token/" : token.toString().toStdString();
    auth.SetURL(1, loginUrl.c_str());
    auth.SetURL(2, tokenUrl.c_str());
  }
  const std::string appName = app.toStdString();
  auth.SetCArg("Tarvok-Product", appName.c_str());
  auth.SetCArg("Tarvok-Device-ID", deviceId.c_str());
  auth.SetArg("guid", deviceId.c_str());
  auth.SetArg("app", appName.c_str());
  auth.SetArg("version", QCoreApplication::applicationVersion().toStdString().c_str());
  auth.SetArg("name", GetHostName().c_str());
  auth.SetArg("os", GetOsType().c_str());
  auth.SetArg("osver", GetOsVersion().c_str());
  auth.SetArg("bgcolor",
              BackgroundColourText(palette().color(QPalette::Window)).toStdString().c_str());
}

bool Quillfern::DoAuth(bool showauth) {
  if (signInPending) return false;
  signInPending = true;
  // Every way out but a started sign-in (whose result event clears it)
  // clears the flag: a sign-in that never started must not block the next.
  bool awaitingResult = false;
  struct PendingGuard {
    Quillfern *window;
    bool &keep;
    ~PendingGuard() {
      if (!keep) window->signInPending = false;
    }
  } guard{this, awaitingResult};

  try {
    core.SetToken(std::string());
    core.SetSession(std::string());
    ClearProfiles();
    const std::string deviceId = core.GetDeviceId();

    IOAuth2_V2 *made = nullptr;
    if (!setup.getKvAuth || !setup.getKvAuth(KvCore::DefaultBaseUrl().c_str(), &made) || !made) {
      WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] The account sign-in cannot be made");
      return false;
    }
    signIn.reset(made, [](IOAuth2_V2 *auth) { auth->Release(); });
    PrepareSignIn(*signIn, deviceId);

    // The remembered sign-in; one that no longer decrypts (another device,
    // a damaged setting) counts as none.
    const bool remembered = HasRememberedLogin();
    const std::string rememberedToken =
        remembered ? core.DecryptLogin(LoadRememberedLogin()) : std::string();
    if (!rememberedToken.empty()) signIn->SetArg("token", rememberedToken.c_str());

    const QString user = UserDisplayName();
    if (!user.isEmpty()) signIn->SetArg("username", user.toUtf8().constData());
    const QString login = UserLoginName();
    const std::string account =
        login.isEmpty() ? GetHostName() : GetHostName() + "\\" + login.toStdString();
    if (!account.empty()) signIn->SetArg("account", account.c_str());

    signIn->SetParam("width", "640");
    signIn->SetParam("height", "405");
    signIn->SetParam("title", QApplication::tr("Quillfern").toUtf8().constData());

    if (!rememberedToken.empty()) {
      signIn->SetResult("token", rememberedToken.c_str());
      if (signIn->Refresh()) {
        const HeldSignIn confirmed{SignInResult(*signIn, "token"),
                                   SignInResult(*signIn, "tarvok_session"), true};
        core.SetToken(confirmed.token);
        core.SetSession(confirmed.session);
        const KvCore::UserAnswer answer =
            confirmed.token.empty() ? KvCore::UserAnswer::Refused : core.CheckUser(true);
        if (answer == KvCore::UserAnswer::Refused) {
          // Only a refused token forgets the remembered sign-in.
          ForceSignOut();
          return false;
        }
        if (answer == KvCore::UserAnswer::Unavailable) {
          // The server is down, not the token: kept and asked again later.
          core.SetToken(std::string());
          core.SetSession(std::string());
          HoldSignIn(confirmed);
          awaitingResult = true;
          return true;
        }
        PostKvEvent<KvAuthResultEvent>(this, SUCCESS);
        return true;
      }
    }
    if (!showauth) return true;
    if (!signIn->Authorize(this)) {
      WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] The account sign-in did not start");
      return false;
    }
    awaitingResult = true;
    return true;
  } catch (...) {
    return false;
  }
}

void Quillfern::OnAuthResult(int error) {
  if (error == SUCCESS && signIn) {
    const HeldSignIn fresh{SignInResult(*signIn, "token"), SignInResult(*signIn, "tarvok_session"),
                           false};
    core.SetToken(fresh.token);
    core.SetSession(fresh.session);
    const KvCore::UserAnswer answer =
        fresh.token.empty() ? KvCore::UserAnswer::Refused : core.CheckUser(true);
    if (answer != KvCore::UserAnswer::Known) {
      // Not signed in: the client keeps no token it could not confirm.
      core.SetToken(std::string());
      core.SetSession(std::string());
    }
    if (answer == KvCore::UserAnswer::Refused) error = AUTH_FAILED;
    if (answer == KvCore::UserAnswer::Unavailable) {
      // Signing in again would only bring another token for a server that
      // does not answer: the query is asked again later, this token kept.
      QMetaObject::invokeMethod(this, [this, fresh] { HoldSignIn(fresh); }, Qt::QueuedConnection);
      return;
    }
  }
  PostKvEvent<KvAuthResultEvent>(this, static_cast<AERROR>(error));
}

void Quillfern::HoldSignIn(const HeldSignIn &signIn) {
  heldQueryRunning = false;
  if (runner->IsQuitting()) return;
  heldSignIn = signIn;
  signInPending = true;
  if (!signInBackoff)
    signInBackoff = std::make_unique<RetryBackoff>(setup.signInRetryMs, setup.signInRetryMaxMs);
  if (!signInRetryTimer) {
    signInRetryTimer = new QTimer(this);
    signInRetryTimer->setSingleShot(true);
    connect(signInRetryTimer, &QTimer::timeout, this, &Quillfern::RetryHeldSignIn);
  }
  const int64_t wait = signInBackoff->Next();
  WriteLog(setup.log, LOG_WARNING,
           "[QUILLFERN ] The account server does not answer the sign-in (%d) : asked again in %lld ms",
           signInBackoff->Failures(), static_cast<long long>(wait));
  signInRetryTimer->start(static_cast<int>(wait));
}

void Quillfern::RetryHeldSignIn() {
  if (heldSignIn.token.empty() || heldQueryRunning || runner->IsQuitting()) return;
  if (signInRetryTimer) signInRetryTimer->stop();
  heldQueryRunning = true;
  const HeldSignIn attempt = heldSignIn;
  RunInBackground([this, attempt] {
    const KvCore::UserAnswer answer = core.CheckUser(false, attempt.token);
    QMetaObject::invokeMethod(
        this, [this, attempt, answer] { OnHeldSignInAnswer(attempt, answer); }, Qt::QueuedConnection);
  });
}

void Quillfern::OnHeldSignInAnswer(const HeldSignIn &attempt, KvCore::UserAnswer answer) {
  heldQueryRunning = false;
  if (heldSignIn.token != attempt.token) return;
  if (answer == KvCore::UserAnswer::Unavailable) {
    HoldSignIn(attempt);
    return;
  }
  heldSignIn = HeldSignIn();
  signInBackoff->Reset();
  if (answer == KvCore::UserAnswer::Known) {
    WriteLog(setup.log, LOG_MESSAGE, "[QUILLFERN ] The account server answers again");
    core.SetToken(attempt.token);
    core.SetSession(attempt.session);
    PostKvEvent<KvAuthResultEvent>(this, SUCCESS);
  } else if (attempt.remembered) {
    // A refused remembered token: forgotten by the forced sign-out, which
    // then asks for a sign-in.
    core.SetToken(attempt.token);
    core.SetSession(attempt.session);
    signInPending = false;
    ForceSignOut();
  } else {
    PostKvEvent<KvAuthResultEvent>(this, AUTH_FAILED);
  }
}

int Quillfern::GetParentWindow() {
  return core.GetToken().empty() ? 0 : static_cast<int>(winId());
}

void Quillfern::ForceSignOut() { PostKvEvent<KvSignOutEvent>(this); }

void Quillfern::OnLogoutLink() { ForceSignOut(); }

void Quillfern::StopRunsAndClear() {
  // The queue goes first: the run's end must not start the next one.
  runner->StopSync();
  // The runner thread is joined by the window when it handles the run's
  // end (joining it here too would race that join); the run has ended once
  // the window cleared it.
  while (runner->CurrentRun())
    std::this_thread::sleep_for(std::chrono::milliseconds(setup.runEndPollMs));
  runner->ClearProfiles();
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
  QMetaObject::invokeMethod(this, [this] { EndProgram(); }, Qt::QueuedConnection);
}

void Quillfern::EndProgram() {
  // A second quit thread that comes here while the first one's update box is
  // open leaves the end to the first.
  if (endingProgram) return;
  endingProgram = true;
  const QString update = std::exchange(updateAtQuit, QString());
  // The program ends with the update's boxes: their Copy leaves them open,
  // so that the address can be pasted before it goes with the program.
  try {
    if (!update.isEmpty())
      StartUpdater(update, setup.log, QString(), OfferedUpdateFallbacks(this, CopyThen::KeepBoxOpen));
  } catch (...) {
  }
  QCoreApplication::quit();  // whatever happened to the update
}
