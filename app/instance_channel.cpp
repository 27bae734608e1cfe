// Both ends of the single-instance channel: the second start connects and
// writes one command; the running instance reads commands from each
// connection of its own user and posts them to its windows.
#include "app/instance_channel.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QStandardPaths>
#include <QWidget>
#include <QtEndian>

#include "app/instance_lock.h"
#include "common/program_logger.h"
#include "common/write_log.h"
#include "core/events/posted_events.h"

namespace {

constexpr int kConnectMilliseconds = 30000;
constexpr quint32 kNullString = 0xFFFFFFFFu;
const char kLockFile[] = "quillfern.lock";
const char kChannelFile[] = "quillfern.channel";

}  // namespace

InstanceChannel::InstanceChannel(const QString &instanceName, QObject *parent)
    : QObject(parent), server_(this) {
  connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::ClientConnected);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // The runtime folder is the user's own (0700), so fixed file names in it
  // name this user's instance; the display name is no safe file name.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (instanceName.isEmpty() || runtime.isEmpty()) return;
  lock_ = std::make_unique<InstanceLock>(QDir(runtime).filePath(kLockFile));
  channelPath_ = QDir(runtime).filePath(kChannelFile);
}

InstanceChannel::~InstanceChannel() {
  server_.close();
  lock_.reset();
}

bool InstanceChannel::IsRunning() const { return lock_ && lock_->HeldElsewhere(); }

void InstanceChannel::Listen() {
  if (!lock_ || !lock_->Held() || channelPath_.isEmpty()) return;
  // Holding the lock means no instance listens: a socket file left by one
  // that ended is stale.
  QLocalServer::removeServer(channelPath_);
  server_.listen(channelPath_);
}

bool InstanceChannel::Connect() {
  if (channelPath_.isEmpty()) return false;
  auto *socket = new QLocalSocket(this);
  socket_ = socket;
  socket->connectToServer(channelPath_, QIODevice::ReadWrite);
  if (socket->waitForConnected(kConnectMilliseconds)) return true;
  delete socket;
  socket_ = nullptr;
  return false;
}

void InstanceChannel::SendCommand(const JsonObject &command) {
  if (!socket_) return;
  QByteArray message;
  QDataStream stream(&message, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_5_0);
  stream << QString::fromUtf8(command.ToString().c_str());
  socket_->write(message);
  socket_->flush();
  socket_->waitForBytesWritten(kConnectMilliseconds);
}

void InstanceChannel::ClientConnected() {
  while (QLocalSocket *socket = server_.nextPendingConnection()) {
    // The socket file is the user's only, and the peer is checked as well.
    if (!PeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
      WriteLog(GetProgramLogger(), LOG_WARNING,
               "[QUILLFERN ] Instance channel: connection of another user refused");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket_ = socket;
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadCommands(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    ReadCommands(socket);  // bytes may have come with the connection
  }
}

void InstanceChannel::ReadCommands(QLocalSocket *socket) {
  for (;;) {
    if (socket->bytesAvailable() < 4) return;
    const QByteArray head = socket->peek(4);
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    // UTF-16 text has an even byte count; anything else has lost its framing.
    if (length != kNullString && (length > kMaxCommandBytes || length % 2 != 0)) {
      WriteLog(GetProgramLogger(), LOG_WARNING,
               "[QUILLFERN ] Instance channel: command of %u bytes refused", length);
      socket->abort();
      return;
    }
    QDataStream stream(socket);
    stream.setVersion(QDataStream::Qt_5_0);
    stream.startTransaction();
    QString text;
    stream >> text;
    if (!stream.commitTransaction()) {
      if (stream.status() == QDataStream::ReadPastEnd) return;  // the rest has not arrived yet
      WriteLog(GetProgramLogger(), LOG_WARNING, "[QUILLFERN ] Instance channel: damaged command refused");
      socket->abort();
      return;
    }
    HandleCommand(text);
  }
}

void InstanceChannel::HandleCommand(const QString &text) {
  std::string op;
  try {
    const QByteArray utf8 = text.toUtf8();
    const JsonObject command(utf8.constData(), utf8.size());
    if (!command.Has("/op")) return;
    const JsonObject value = command.Get("/op");
    if (!value.Node().isString()) return;
    op = value.AsString();
  } catch (...) {
    return;  // not JSON: ignored
  }
  if (op != "show" && op != "quit") return;
  WriteLog(GetProgramLogger(), LOG_MESSAGE, "[QUILLFERN ] Instance channel: %s", op.c_str());
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    if (op == "show")
      PostKvEvent<KvShowEvent>(widget, true);
    else
      PostKvEvent<KvQuitEvent>(widget);
  }
}
