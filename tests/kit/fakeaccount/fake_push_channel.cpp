/*
 * Runs a WebSocket push endpoint for tests on a worker thread. FakePushCore and its Qt servers
 * live on that thread. FakePushChannel reaches it by blocking queued calls for listening, sending,
 * closing and deleting, and reads counters through atomics and a mutex that any thread may use.
 * Plain TCP connections are watched until their handshake head is complete. There they are refused
 * with an HTTP status, or passed to the WebSocket server, whose clients are then tracked for
 * sending, closing and recording text frames.
 */
#include "tests/kit/fakeaccount/fake_push_channel.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <stdexcept>

#include "tests/kit/fakeaccount/fake_account_server.h"

// The channel's objects on its own thread.
class FakePushCore : public QObject {
 public:
  explicit FakePushCore(FakeAccountServer &server) : server_(server) {}

  int Listen() {
    tcp_ = new QTcpServer(this);
    sockets_ = new QWebSocketServer(QStringLiteral("fake push"), QWebSocketServer::NonSecureMode, this);
    connect(tcp_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = tcp_->nextPendingConnection()) Watch(socket);
    });
    connect(sockets_, &QWebSocketServer::newConnection, this, [this] {
      while (QWebSocket *client = sockets_->nextPendingConnection()) Adopt(client);
    });
    if (!tcp_->listen(QHostAddress::LocalHost, 0)) return 0;
    return tcp_->serverPort();
  }

  void Send(const QString &text) {
    for (QWebSocket *client : clients_) client->sendTextMessage(text);
  }
  void CloseClients(int code) {
    for (QWebSocket *client : clients_)
      client->close(static_cast<QWebSocketProtocol::CloseCode>(code), QStringLiteral("closed"));
  }

  // The fields below are read or set from the caller's thread, hence the atomics and the mutex
  // that guards received.
  std::atomic<bool> refuseAll{false};
  std::atomic<int> refuseStatus{401};
  std::atomic<int> handshakes{0};
  std::atomic<int> refusals{0};
  mutable std::mutex mutex;
  std::vector<std::string> received;
  std::atomic<size_t> open{0};

 private:
  // Reads the handshake head without taking it, so that the WebSocket
  // server can still answer it; answers 401 itself for a refused token.
  void Watch(QTcpSocket *socket) {
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      // Peeking leaves the bytes in the socket, so handleConnection later reads the whole
      // handshake; the head is looked at again on each readyRead until its blank line has arrived.
      const QByteArray head = socket->peek(16 * 1024);
      const int end = head.indexOf("\r\n\r\n");
      if (end < 0) return;
      // Drops this handler so it runs once per socket and stays out of the way once the WebSocket
      // server owns the socket.
      socket->disconnect(this);
      const bool refused = refuseAll.load();
      if (refused || !Accepted(head.left(end))) {
        ++refusals;
        // Under the refuse switch the test's chosen status is sent; a failed token check always
        // gets 401.
        const int status = refused ? refuseStatus.load() : 401;
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        // Deletes the socket only once it has disconnected, after the refusal has been written.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
      }
      sockets_->handleConnection(socket);
    });
  }

  bool Accepted(const QByteArray &head) const {
    for (const QByteArray &line : head.split('\n')) {
      const QByteArray trimmed = line.trimmed();
      if (!trimmed.toLower().startsWith("authorization:")) continue;
      // Skips the 14 characters of "authorization:"; e.g. "Authorization: Token abc" yields "Token
      // abc", and "abc" goes to the server's check. Only the first Authorization line counts, and
      // a bare "Token " or another scheme fails.
      const QByteArray value = trimmed.mid(14).trimmed();
      if (!value.startsWith("Token ") || value.size() == 6) return false;
      return server_.AcceptsToken(value.mid(6).toStdString());
    }
    return false;
  }

  void Adopt(QWebSocket *client) {
    ++handshakes;
    clients_.push_back(client);
    // Mirrors the list size into an atomic so OpenClients can read it from another thread without
    // a queued call.
    open = clients_.size();
    connect(client, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(text.toStdString());
    });
    connect(client, &QWebSocket::disconnected, this, [this, client] {
      clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
      open = clients_.size();
      client->deleteLater();
    });
  }

  FakeAccountServer &server_;
  QTcpServer *tcp_ = nullptr;
  QWebSocketServer *sockets_ = nullptr;
  std::vector<QWebSocket *> clients_;
};

FakePushChannel::FakePushChannel(FakeAccountServer &server)
    : server_(server), thread_(new QThread) {
  core_ = new FakePushCore(server_);
  core_->moveToThread(thread_.get());
  thread_->start();
  // Listen must run on the worker thread so the servers belong to it. The call waits for it, and a
  // port of 0 then means listening failed, since serverPort gives the ephemeral port actually
  // bound.
  QMetaObject::invokeMethod(core_, [this] { port_ = core_->Listen(); }, Qt::BlockingQueuedConnection);
  if (port_ == 0) {
    // No destructor runs after the constructor throws, so the core is deleted on its own thread
    // and the thread is stopped here.
    QMetaObject::invokeMethod(core_, [this] { delete core_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    throw std::runtime_error("the fake push channel cannot listen");
  }
}

FakePushChannel::~FakePushChannel() {
  // The core, together with its child servers and sockets, is deleted on the thread it lives on
  // before that thread's loop is stopped.
  QMetaObject::invokeMethod(core_, [this] { delete core_; }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

std::string FakePushChannel::Url() const {
  return "ws://127.0.0.1:" + std::to_string(port_) + "/push/";
}

void FakePushChannel::Send(const std::string &text) {
  const QString frame = QString::fromStdString(text);
  QMetaObject::invokeMethod(core_, [this, frame] { core_->Send(frame); }, Qt::BlockingQueuedConnection);
}

void FakePushChannel::CloseClients(int code) {
  QMetaObject::invokeMethod(core_, [this, code] { core_->CloseClients(code); },
                            Qt::BlockingQueuedConnection);
}

void FakePushChannel::RefuseAll(bool refuse, int status) {
  // The status is stored before the switch, so a handshake that sees the switch on also sees the
  // new status.
  core_->refuseStatus = status;
  core_->refuseAll = refuse;
}
size_t FakePushChannel::OpenClients() const { return core_->open.load(); }
int FakePushChannel::Handshakes() const { return core_->handshakes.load(); }
int FakePushChannel::Refusals() const { return core_->refusals.load(); }

std::vector<std::string> FakePushChannel::Received() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->received;
}
