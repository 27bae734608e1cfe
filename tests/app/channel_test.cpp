// The running instance's end of the single-instance channel: what it accepts,
// how it reads, and whom it refuses.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDataStream>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include "app/instance_channel.h"
#include "core/app/kv_application.h"
#include "core/events/posted_events.h"
#include "tests/app/app_test_env.h"

namespace {

KvApplication *App() { return qobject_cast<KvApplication *>(QCoreApplication::instance()); }

// The test program's one instance channel, made as the program makes it and
// gone with the application object.
InstanceChannel *Channel() {
  static InstanceChannel *const channel = new InstanceChannel(App()->InstanceName(), App());
  return channel;
}

// A top-level window that counts the commands posted to it.
class Recorder : public QWidget {
 public:
  int shows = 0;
  int quits = 0;

 protected:
  bool event(QEvent *event) override {
    if (KvShowEvent::Is(event) && static_cast<KvShowEvent *>(event)->payload) ++shows;
    if (KvQuitEvent::Is(event)) ++quits;
    return QWidget::event(event);
  }
};

// One serialised command as the second instance writes it.
QByteArray Message(const QString &text) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_5_0);
  stream << text;
  return bytes;
}

// A raw client of the channel, so tests control every byte and the timing of pieces.
class Client {
 public:
  Client() {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = Channel()->ChannelPath().toLocal8Bit();
    strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
  }
  ~Client() { close(fd_); }
  bool Connected() const { return connected_; }
  void Send(const QByteArray &bytes) { ASSERT_EQ(write(fd_, bytes.constData(), bytes.size()), bytes.size()); }
  // True once the server has closed its end.
  bool ClosedByServer() {
    char byte;
    return ProcessUntil([&] { return recv(fd_, &byte, 1, MSG_DONTWAIT) == 0; });
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class ChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A socket file left by an instance that ended must not stop the next one.
    const QByteArray path = Channel()->ChannelPath().toLocal8Bit();
    ASSERT_FALSE(path.isEmpty());
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    close(stale);
    Channel()->Listen();
  }

  // Sends the bytes and then a plain "show" on the same connection; returns
  // once that "show" arrived, so everything before it has been handled.
  void SendThenMark(Client &client, const QByteArray &bytes) {
    const int before = window.shows;
    client.Send(bytes + Message("{\"op\":\"show\"}"));
    ASSERT_TRUE(ProcessUntil([&] { return window.shows > before; }));
  }

  Recorder window;
};

TEST_F(ChannelTest, ExactCommandsAreHandledAndEverythingElseIgnored) {
  struct Case {
    const char *name;
    QByteArray bytes;
    int shows, quits;
  } cases[] = {
      {"show", Message("{\"op\":\"show\"}"), 1, 0},
      {"quit", Message("{\"op\":\"quit\"}\n"), 0, 1},
      {"capital QUIT", Message("{\"op\":\"QUIT\"}"), 0, 0},
      {"not JSON", Message("show please"), 0, 0},
      {"no op", Message("{\"command\":\"quit\"}"), 0, 0},
      {"op not a text", Message("{\"op\":5}"), 0, 0},
      {"a JSON array", Message("[\"quit\"]"), 0, 0},
      {"null string", Message(QString()), 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    ASSERT_TRUE(client.Connected());
    const int shows = window.shows, quits = window.quits;
    SendThenMark(client, c.bytes);
    EXPECT_EQ(window.shows - shows - 1, c.shows);
    EXPECT_EQ(window.quits - quits, c.quits);
  }
}

TEST_F(ChannelTest, AMessageInPiecesWaitsForTheRest) {
  Client client;
  ASSERT_TRUE(client.Connected());
  const QByteArray quit = Message("{\"op\":\"quit\"}");
  client.Send(quit.left(3));
  QCoreApplication::processEvents();
  client.Send(quit.mid(3, 9));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.quits, 0);
  SendThenMark(client, quit.mid(12));
  EXPECT_EQ(window.quits, 1);
}

TEST_F(ChannelTest, EachConnectionIsReadFromItsOwnSocket) {
  Client first, second;
  ASSERT_TRUE(first.Connected());
  ASSERT_TRUE(second.Connected());
  SendThenMark(second, QByteArray());  // the second is now the most recent connection
  SendThenMark(first, Message("{\"op\":\"quit\"}"));
  EXPECT_EQ(window.quits, 1);
  SendThenMark(second, Message("{\"op\":\"quit\"}"));
  EXPECT_EQ(window.quits, 2);
}

TEST_F(ChannelTest, OversizedOrDamagedCommandClosesTheConnection) {
  QByteArray huge;
  QDataStream stream(&huge, QIODevice::WriteOnly);
  stream << quint32(InstanceChannel::kMaxCommandBytes + 2);
  const QByteArray oddLength("\x00\x00\x00\x03" "abc", 7);  // UTF-16 text has an even byte count
  for (const QByteArray &bytes : {huge, oddLength}) {
    SCOPED_TRACE(bytes.size());
    Client client;
    ASSERT_TRUE(client.Connected());
    g_log->Clear();
    client.Send(bytes + Message("{\"op\":\"quit\"}"));
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(g_log->Contains("command") && g_log->Contains("refused")) << g_log->Text();
  }
  EXPECT_EQ(window.shows + window.quits, 0);

  Client next;  // the channel itself goes on
  ASSERT_TRUE(next.Connected());
  SendThenMark(next, QByteArray());
}

TEST_F(ChannelTest, ConnectionOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Open the folder and the socket file to everyone, so only the peer check is left.
  chmod(g_sandbox->Dir().path().c_str(), 0711);
  chmod(g_sandbox->Runtime().c_str(), 0711);
  chmod(Channel()->ChannelPath().toLocal8Bit().constData(), 0777);
  g_log->Clear();
  const QByteArray quit = Message("{\"op\":\"quit\"}");
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, Channel()->ChannelPath().toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
  const pid_t child = fork();
  if (child == 0) {  // only system calls from here on
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) _exit(3);
    // The server may refuse (and close) before the command is written.
    send(fd, quit.constData(), quit.size(), MSG_NOSIGNAL);
    _exit(0);
  }
  ASSERT_TRUE(ProcessUntil([] { return g_log->Contains("another user refused"); }));
  int status = 0;
  waitpid(child, &status, 0);
  chmod(g_sandbox->Runtime().c_str(), 0700);
  chmod(g_sandbox->Dir().path().c_str(), 0700);
  chmod(Channel()->ChannelPath().toLocal8Bit().constData(), 0700);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Client own;
  SendThenMark(own, QByteArray());
  EXPECT_EQ(window.quits, 0);
}

}  // namespace
