#pragma once
// InstanceChannel: one running instance per user. It holds the per-user lock
// (in the user's runtime folder) and the local channel through which a second
// start hands its command over to the running instance. GUI thread only.
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "common/json_object.h"

class InstanceLock;

class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  // Takes the per-user lock for the instance name. Without a name or a runtime
  // folder (XDG_RUNTIME_DIR) nothing is locked and no other instance is ever seen.
  explicit InstanceChannel(const QString &instanceName, QObject *parent = nullptr);
  ~InstanceChannel() override;

  // True when another instance holds the lock.
  bool IsRunning() const;
  // Listens on the channel once the lock is held; a stale socket of an
  // instance that ended is removed first. A failure is ignored.
  void Listen();

  // Second instance: connects to the running one (30000 ms); false when it does not answer.
  bool Connect();
  // Second instance: writes the command's JSON text as one QDataStream
  // string and flushes it. Nothing is read back.
  void SendCommand(const JsonObject &command);

  // The channel's socket path; "" without a runtime folder or instance name.
  QString ChannelPath() const { return channelPath_; }

  // The largest command accepted on the channel, in bytes of serialised text.
  static const quint32 kMaxCommandBytes = 64 * 1024;

 private slots:
  void ClientConnected();

 private:
  // Reads every complete command the socket holds; a message in pieces waits
  // for the rest, an oversized one closes the connection.
  void ReadCommands(QLocalSocket *socket);
  // "show" and "quit" are posted to every top-level window; anything else is ignored.
  void HandleCommand(const QString &text);

  QLocalServer server_;
  QPointer<QLocalSocket> socket_;  // the most recent connection
  std::unique_ptr<InstanceLock> lock_;
  QString channelPath_;
};
