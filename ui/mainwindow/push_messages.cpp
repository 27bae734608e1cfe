// The window's side of the push connection: opening and closing it, the
// report it sends once open, and the handlers of the service's messages.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "common/aerror.h"
#include "common/web_address.h"
#include "common/write_log.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/sync/sync_object.h"
#include "ui/mainwindow/custom_browser.h"
#include "ui/mainwindow/push_message.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/mainwindow/tray_icon.h"
#include "ui/widgets/offered_link.h"

namespace {

constexpr int kBalloonMs = 10000;

// The build number of the running program: the last part of its version
// ("1.1.146" gives 146); 0 when the version has none.
int RunningBuild() {
  const QString version = QCoreApplication::applicationVersion();
  bool ok = false;
  // A version without dots is read whole, so "146" also gives 146.
  const int build = version.section('.', -1).toInt(&ok);
  return ok ? build : 0;
}

std::string Text(JsonObject &message, const char *name) { return PushText(message, name); }

}  // namespace

void Quillfern::RegisterPushOperations() {
  // Operations that need no work here are still listed so they are not logged as invalid, and
  // accepting them lets their "message" member show as a balloon.
  auto accept = [](JsonObject) { return true; };
  pushOperations = {
      {"report_ack", [this](JsonObject m) { return OnPushReportAck(m); }},
      {"logout", [this](JsonObject m) { return OnPushLogout(m); }},
      {"open_url", [this](JsonObject m) { return OnPushOpenUrl(m); }},
      {"item_added", accept},
      {"item_created", accept},
      {"item_removed", [this](JsonObject m) { return OnPushItemRemoved(m); }},
      {"item_status", accept},
      {"activate", accept},
      {"deactivate", [this](JsonObject m) { return OnPushDeactivate(m); }},
      {"delete", [this](JsonObject m) { return OnPushDeactivate(m); }},
      {"new_version", [this](JsonObject m) { return OnPushNewVersion(m); }},
  };
}

void Quillfern::ConnectPush() {
  // Each opening has a push object of its own; the old one goes first.
  push.reset();
  // The token is stored before the checks so that GetPushToken gives the push object the token it
  // was opened with.
  pushToken = core.GetToken();
  if (!setup.getPush || pushToken.empty()) return;
  IPush *made = nullptr;
  // A non-zero result or a null object leaves push empty, so DisconnectPush and OnPushConnected
  // then do nothing.
  if (setup.getPush(this, &made) != 0 || !made) {
    WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] The push connection cannot be made");
    return;
  }
  // The object is freed through its own Release rather than deleted, and Connect is called only
  // once push owns it.
  push.reset(made, [](IPush *object) { object->Release(); });
  made->Connect(this);
}

void Quillfern::DisconnectPush() {
  if (push) push->Disconnect();
}

int Quillfern::ReconnectPush() {
  const std::string token = core.GetToken();
  // The reopening is posted as an event to the window instead of being done here; without a token
  // nothing is posted and 0 is returned.
  if (!token.empty()) PostKvEvent<KvOpenPushEvent>(this);
  return static_cast<int>(token.size());
}

void Quillfern::OnPushConnected() {
  if (!push) return;
  JsonObject report;
  report.Set("op", "report");
  // The token doubles as msg_id, because OnPushReportAck accepts only a reply_to equal to the
  // current token.
  report.Set("msg_id", core.GetToken());
  report.Set("app_name", QCoreApplication::applicationName().toStdString());
  report.Set("device_guid", core.GetDeviceId());
  push->Send(report.ToString().c_str());
}

void Quillfern::OnPushConnectError(int error) {
  // Only an authentication failure is shown and signs out; other connection errors are ignored
  // here.
  if (error != AUTH_FAILED) return;
  QMessageBox::critical(this, QApplication::tr("Connection error"),
                        QApplication::tr("Connect to Quillfern server has failed. If the issue "
                                         "persists, please contact Quillfern support."),
                        QMessageBox::Ok);
  ForceSignOut();
}

int Quillfern::OnPushDisconnected() {
  const std::string token = core.GetToken();
  // After a sign-out the token is empty, so a lost connection is not retried.
  if (token.empty()) return 0;
  WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] Quillfern server disconnected.");
  // The retry waits pushReconnectMs and is tied to this window, so Qt drops it if the window is
  // destroyed first.
  QTimer::singleShot(setup.pushReconnectMs, this, [this] { ReconnectPush(); });
  return static_cast<int>(token.size());
}

void Quillfern::OnPushMessage(const char *text) {
  try {
    JsonObject message;
    std::string op;
    // Unparsable text is thrown so that the catch below logs it.
    if (!ReadPushMessage(text, &message, &op)) throw JSON_PARSE_FAILED;
    auto found = pushOperations.find(op);
    // An unknown op is logged and dropped; this includes the empty op of a message that has none.
    if (found == pushOperations.end()) {
      WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] Invalid op received : %s", op.c_str());
      return;
    }
    // A handler that returns false, or a message without a "message" member, shows nothing.
    if (!found->second(message) || !message.Has("/message")) return;
    // Straight to the tray: this balloon does not follow the "notify" setting.
    if (tray)
      tray->ShowBalloon(QString(), QString::fromStdString(message.Get("/message").AsString()),
                        QSystemTrayIcon::Information, kBalloonMs);
  } catch (...) {
    WriteLog(setup.log, LOG_CRITICAL, "[QUILLFERN ] Exception while process message");
  }
}

bool Quillfern::OnPushReportAck(JsonObject message) {
  try {
    const std::string token = core.GetToken();
    // A reply to another token is ignored without signing out; any other answer that does not
    // confirm the device falls through to the forced sign-out.
    if (token.empty() || Text(message, "reply_to") != token) return false;
    // A "result" member decides alone; only without it must device_exists and device_activated
    // both be true.
    if (message.Has("/result")) {
      if (message.Get("/result").AsBool()) return true;
    } else if (message.Has("/device_exists") && message.Has("/device_activated")) {
      if (message.Get("/device_exists").AsBool() && message.Get("/device_activated").AsBool())
        return true;
    }
  } catch (...) {
  }
  // Reached on a false result, on a missing confirmation, or on a member of the wrong type.
  ForceSignOut();
  return false;
}

bool Quillfern::OnPushLogout(JsonObject) {
  ForceSignOut();
  return true;
}

bool Quillfern::OnPushOpenUrl(JsonObject message) {
  const std::string browser = Text(message, "browser");
  const QUrl url(QString::fromStdString(Text(message, "url")), QUrl::TolerantMode);
  // Only web pages: a pushed file:, script or host-less address opens nothing.
  if (!IsWebPageAddress(url)) {
    // The refusal is logged only when "app" or "system" was named; any other browser value opens
    // nothing.
    if (browser == "app" || browser == "system")
      WriteLog(setup.log, LOG_WARNING, "[QUILLFERN ] Pushed address refused : not a web page");
    return true;
  }
  // "app" opens the page in the program's own window, and "system" hands it to the user's browser.
  if (browser == "app")
    ShowBrowserAsync(new CustomBrowser(url.toString(), this, setup.getBrowser));
  else if (browser == "system")
    OpenOfferedLink(this, url);  // shown to copy when no browser opens it
  return true;
}

bool Quillfern::OnPushItemRemoved(JsonObject message) {
  try {
    // Every path returns true, so a "message" member shows even when nothing was removed.
    if (!message.Has("/item_guid")) return true;
    const std::string guid = message.Get("/item_guid").AsString();
    // The id names the profile's history tables: only a profile of ours
    // may reach the history database.
    std::shared_ptr<_SYNCOBJ> profile = Profile(guid);
    if (!profile) return true;
    try {
      // The history is dropped under the stored profile's guid. A failure is logged, and the
      // profile is still removed from the runner.
      FileDB history(profile->guid.c_str());
      history.DropProfile();
    } catch (...) {
      WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] The removed profile's history stays");
    }
    runner->RemoveProfile(guid);
  } catch (...) {
  }
  return true;
}

bool Quillfern::OnPushDeactivate(JsonObject message) {
  try {
    if (!message.Has("/device_guid")) return false;
    const std::string device = message.Get("/device_guid").AsString();
    // A message for another device, or one with an empty id, leaves the session as it is.
    if (device.empty() || device != core.GetDeviceId()) return false;
  } catch (...) {
    // The device's own id could not be read: signed out to be safe, but the
    // message was not the one that named this device.
    ForceSignOut();
    return false;
  }
  ForceSignOut();
  return true;
}

bool Quillfern::OnPushNewVersion(JsonObject message) {
  try {
    // Only a build newer than the running one, for this application's name, is announced.
    if (!message.Has("/app_name") || !message.Has("/build")) return false;
    if (QString::fromStdString(message.Get("/app_name").AsString()) !=
        QCoreApplication::applicationName())
      return false;
    // A running version with no readable build counts as 0, so any positive build is offered.
    if (message.Get("/build").AsInt64() <= RunningBuild()) return false;
    _TRAYMESSAGE news;
    news.title = QApplication::tr("Quillfern Update");
    news.message = QApplication::tr("Quillfern version %1 released.")
                       .arg(QString::fromStdString(
                           message.Has("/version") ? message.Get("/version").AsString() : ""));
    // The news goes out as a posted tray event. Returning false keeps OnPushMessage from also
    // showing a "message" member as a second balloon.
    PostKvEvent<SyncTrayMessageEvent>(this, news);
  } catch (...) {
  }
  return false;
}
