// KvCore::ShowServerError: a server error answer to the log and to the user.
#include <QCoreApplication>
#include <QMetaObject>

#include "account/kv_core.h"
#include "account/kv_curl.h"
#include "account/server_error_report.h"
#include "account/system_info.h"
#include "common/http/hide_secrets.h"
#include "common/write_log.h"

QString KvCore::ServerErrorReport(const CURLResponse &response) {
  TrackingInfo tracking;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tracking.session = session_;
    tracking.deviceId = deviceId_;
  }
  // Without a session there is no tracking id for the link, so the text is empty and
  // ShowServerError shows nothing.
  if (tracking.session.empty()) return QString();
  tracking.app = QCoreApplication::applicationName().toStdString();
  tracking.version = QCoreApplication::applicationVersion().toStdString();
  tracking.hostName = GetHostName();
  tracking.osType = GetOsType();
  tracking.osVersion = GetOsVersion();

  ServerErrorHeaders error = ParseServerErrorHeaders(response.header.get());
  // The server's texts reach the log and the box: no secret they quote may.
  error.code = HideSecrets(error.code);
  error.description = HideSecrets(error.description);
  // Logged only when the server gave both texts; the message is still built otherwise, using the
  // HTTP status.
  if (!error.code.empty() && !error.description.empty())
    WriteLog(log_.load(), LOG_ERROR, "[QUILLFERN ] Tarvok server returns error : %s(%s)",
             error.description.c_str(), error.code.c_str());
  return BuildServerErrorMessage(error, response.status, tracking);
}

void KvCore::ShowServerError(const CURLResponse &response) {
  // Every exception is swallowed: Accepted calls this just before throwing AUTH_FAILED, and an
  // exception here would escape in place of that error.
  try {
    const QString message = ServerErrorReport(response);
    if (message.isEmpty()) return;
    // An error receiver set on the client wins; otherwise the application object, which is called
    // by name and so must offer ShowError(QString).
    QObject *receiver = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      receiver = errorReceiver_;
    }
    if (!receiver) receiver = QCoreApplication::instance();
    // Queued, so the box opens on the receiver's thread whichever thread made the request.
    if (receiver)
      QMetaObject::invokeMethod(receiver, "ShowError", Qt::QueuedConnection,
                                Q_ARG(QString, message));
  } catch (...) {
  }
}
