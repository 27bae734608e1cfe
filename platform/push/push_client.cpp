/*
 * Wraps one QWebSocket per Connect and turns its connected, text, error and disconnected signals
 * into IPushCallback calls. socket_ is the only live socket; DropSocket unhooks its signals,
 * aborts it and deletes it later, so a dropped socket reports nothing more. ended_ lets ReportEnd
 * fire at most once per opening and also marks that no opening is running. callDepth_ counts
 * callbacks in progress, so a Release made from inside one defers the delete.
 */
#include "platform/push/push_client.h"

#include <QNetworkRequest>
#include <QRegularExpression>

#include "common/aerror.h"
#include "common/write_log.h"
#include "platform/push/push_address.h"
#include "platform/push/push_log.h"

namespace {

// Close codes with which the service says the token was refused: the
// application's own 4401/4403 (after the HTTP statuses) and "policy violated".
bool IsRefusedTokenClose(QWebSocketProtocol::CloseCode code) {
  const int value = static_cast<int>(code);
  return value == 4401 || value == 4403 || code == QWebSocketProtocol::CloseCodePolicyViolated;
}

// A handshake the service answered with 401 or 403: Qt reports only a
// refused connection whose text carries the status number.
bool IsRefusedTokenHandshake(QAbstractSocket::SocketError error, const QString &text) {
  // The word boundaries require a whole 401 or 403 in the text; e.g. "4010" does not match.
  static const QRegularExpression status(QStringLiteral("\\b40[13]\\b"));
  return error == QAbstractSocket::ConnectionRefusedError && status.match(text).hasMatch();
}

}  // namespace

PushClient::~PushClient() { DropSocket(); }

void PushClient::Release() {
  // released_ makes any later Connect return 1, including during a deferred delete.
  released_ = true;
  DropSocket();
  callback_ = nullptr;
  // From inside one of our own callbacks the object is still on the stack.
  if (callDepth_ > 0)
    deleteLater();
  else
    delete this;
}

int PushClient::Connect(IPushCallback *callback) {
  if (!callback || released_) return 1;
  // A socket that has not ended refuses a second Connect; after an end or a Disconnect, a new
  // socket replaces it.
  if (socket_ && !ended_) return 1;
  DropSocket();
  callback_ = callback;
  ended_ = false;
  const QUrl url = PushServiceUrl();
  if (!url.isValid()) {
    WriteLog(PushLog(), LOG_WARNING, "[QUILLFERN ] No push service address");
    // ended_ was just cleared, so this reports the single disconnection that the interface
    // promises.
    ReportEnd(false);
    return 1;
  }
  // Parented to the client, so the socket lives on the client's thread and goes with it.
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  connect(socket_, &QWebSocket::connected, this, &PushClient::OnConnected);
  connect(socket_, &QWebSocket::textMessageReceived, this, &PushClient::OnText);
  connect(socket_, &QWebSocket::disconnected, this, &PushClient::OnDisconnected);
  connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          &PushClient::OnError);
  QNetworkRequest request(url);
  const char *token = callback_->GetPushToken();
  // A null or empty token sends no Authorization header.
  if (token && *token) request.setRawHeader("Authorization", QByteArray("Token ") + token);
  WriteLog(PushLog(), LOG_MESSAGE, "[QUILLFERN ] Push connecting to %s",
           url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toUtf8().constData());
  socket_->open(request);
  return 0;
}

int PushClient::Send(const char *text) {
  // Only a connected socket sends; an opening still under way or a dropped socket returns 1.
  if (!text || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) return 1;
  socket_->sendTextMessage(QString::fromUtf8(text));
  return 0;
}

void PushClient::Disconnect() {
  DropSocket();
  // Marks the opening as ended so that no later ReportEnd fires for it.
  ended_ = true;
}

void PushClient::DropSocket() {
  if (!socket_) return;
  QWebSocket *socket = socket_;
  socket_ = nullptr;
  // This object's slots are disconnected before abort, so the signals abort itself emits never
  // reach OnDisconnected or OnError.
  socket->disconnect(this);
  socket->abort();
  // deleteLater is used because DropSocket can run inside one of this socket's own signals.
  socket->deleteLater();
}

void PushClient::OnConnected() {
  if (!callback_) return;
  WriteLog(PushLog(), LOG_MESSAGE, "[QUILLFERN ] Push connected");
  ++callDepth_;
  callback_->OnPushConnected();
  --callDepth_;
}

void PushClient::OnText(const QString &text) {
  if (!callback_) return;
  const QByteArray bytes = text.toUtf8();
  ++callDepth_;
  callback_->OnPushMessage(bytes.constData());
  --callDepth_;
}

void PushClient::OnError(QAbstractSocket::SocketError error) {
  if (!socket_) return;
  const QString text = socket_->errorString();
  WriteLog(PushLog(), LOG_WARNING, "[QUILLFERN ] Push connection error %d : %s",
           static_cast<int>(error), text.toUtf8().constData());
  // A non-refused error on a connected socket is left alone here; the socket's disconnected signal
  // then reports the end.
  const bool refused = IsRefusedTokenHandshake(error, text);
  // An opening that failed emits no disconnection of its own.
  if (refused || socket_->state() != QAbstractSocket::ConnectedState) {
    DropSocket();
    ReportEnd(refused);
  }
}

void PushClient::OnDisconnected() {
  if (!socket_) return;
  // The close code is read before DropSocket clears socket_.
  const bool refused = IsRefusedTokenClose(socket_->closeCode());
  WriteLog(PushLog(), LOG_MESSAGE, "[QUILLFERN ] Push disconnected (close code %d)",
           static_cast<int>(socket_->closeCode()));
  DropSocket();
  ReportEnd(refused);
}

void PushClient::ReportEnd(bool refusedToken) {
  // Nothing is reported after Release (callback_ is null) or once this opening's end has gone out.
  if (ended_ || !callback_) return;
  ended_ = true;
  // The depth is raised around the callback so that a Release made inside it defers the delete.
  ++callDepth_;
  if (refusedToken)
    callback_->OnPushConnectError(AUTH_FAILED);
  else
    callback_->OnPushDisconnected();
  --callDepth_;
}
