/*
 * Tests the fake account server built as its own program (FAKE_ACCOUNT_SERVER) on a real loopback
 * port. The first test checks that it announces its address on standard output, serves a KvCore
 * client with only the token it was given, and exits normally on SIGTERM even while a client is
 * still connected. The second test checks that it exits with code 2 for each port it cannot use.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>

#include "tests/account/account_fixture.h"

namespace {

// A port nobody listens on right now.
int FreePort() {
  // The address is value-initialised, so its port is 0 and bind lets the kernel pick one;
  // getsockname then reads that port back before the socket is closed.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(StandaloneFakeAccountServer, ServesTheClientOnTheGivenPortAndStopsOnSigterm) {
  SettingsSandbox settings;
  const int port = FreePort();
  QProcess program;
  // The program takes the port and the one token it accepts.
  program.start(FAKE_ACCOUNT_SERVER, {QString::number(port), "demo-token"});
  ASSERT_TRUE(program.waitForStarted(5000));
  ASSERT_TRUE(program.waitForReadyRead(5000));
  EXPECT_TRUE(program.readAllStandardOutput().contains(
      QByteArray("fake account server on http://127.0.0.1:") + QByteArray::number(port)));

  KvCore core("Quillfern");
  core.SetBaseUrl(("http://127.0.0.1:" + std::to_string(port)).c_str());
  core.SetToken("demo-token");
  // Three items are created and then all three are listed, so items persist between requests.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(core.CreateItem("g" + std::to_string(i), "{}").empty());
  EXPECT_EQ(core.GetItems().size(), 3u);
  EXPECT_TRUE(core.FetchUser());
  core.SetToken("other");
  EXPECT_EQ(ThrownCode([&] { core.FetchUser(); }), AUTH_FAILED) << "only the given token";

  // A client still connected when the server is told to stop.
  int idle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  // Gives the server a moment to accept the idle connection before QProcess::terminate sends it
  // SIGTERM.
  usleep(100000);
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(5000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  // Standard error is printed only when the exit code is not 0, to show why the server failed to
  // stop cleanly.
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  close(idle);
}

TEST(StandaloneFakeAccountServer, RefusesABadPort) {
  // The cases are 0, a number above 65535, text with letters, and an empty argument; each must end
  // the program with code 2.
  for (const char *port : {"0", "70000", "12ab", ""}) {
    QProcess program;
    program.start(FAKE_ACCOUNT_SERVER, {port});
    // Only a hang fails here: a loaded machine may take seconds to start it.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2) << port;
  }
}

}  // namespace
