#pragma once
// PushClient: the push object over one QWebSocket, living on its owner's
// thread; every callback is made there. Each Connect opens a new socket; the
// outcome of one opening is reported once: connected (then messages, then at
// most one disconnection), a refused token (7003), or a disconnection.
#include <QObject>
#include <QPointer>
#include <QWebSocket>

#include "platform/push/push.h"

class PushClient : public QObject, public IPush {
  Q_OBJECT

 public:
  PushClient() = default;
  ~PushClient() override;

  void Release() override;
  int Connect(IPushCallback *callback) override;
  int Send(const char *text) override;
  void Disconnect() override;

 private:
  void OnConnected();
  void OnText(const QString &text);
  void OnError(QAbstractSocket::SocketError error);
  void OnDisconnected();
  // Ends the current socket without any report.
  void DropSocket();
  // Reports a refused token or a disconnection, once per opening.
  void ReportEnd(bool refusedToken);

  QPointer<QWebSocket> socket_;
  IPushCallback *callback_ = nullptr;
  bool ended_ = true;     // the current opening's end was reported (or none runs)
  int callDepth_ = 0;     // callbacks in progress: Release then defers the delete
  bool released_ = false;
};
