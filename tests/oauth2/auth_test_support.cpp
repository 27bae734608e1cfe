/*
 * Gives the authorisation tests their shared helpers. RecordingCallback stores every OnAuthResult
 * code under a mutex and wakes waiters through a condition variable, so the test thread can block
 * until a sign-in reports from another thread. Result turns GetResult into text, with marker
 * strings for two codes. FreePortPair and PortBlocker choose and occupy loopback ports to steer
 * the redirect listener. SignInPeers points QF_ACCOUNT_SITE at the fake site and sends the library
 * log into memory in SetUp, and undoes both in TearDown; Configure and Started wire an OAuth2Impl
 * to the fake provider and start its sign-in.
 */
#include "tests/oauth2/auth_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "oauth2/library_log.h"
#include "oauth2/oauth2_impl.h"

void RecordingCallback::OnAuthResult(int error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(error);
  }
  // The notify comes after the lock is released. Wait's predicate rechecks results_, so a report
  // that lands before Wait starts is not lost.
  arrived_.notify_all();
}

int RecordingCallback::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only the first stored code is returned. A second report cannot be seen here, and Calls is how
  // to count repeats.
  if (!arrived_.wait_for(lock, std::chrono::seconds(60), [this] { return !results_.empty(); }))
    return -1;
  return results_.front();
}

int RecordingCallback::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(results_.size());
}

std::string Result(IOAuth2_V2 &auth, const char *name) {
  char buf[4096];
  // len goes in as the buffer size and is then used as the length of the text, so the result needs
  // no terminator.
  int len = sizeof buf;
  const int code = auth.GetResult(name, buf, &len);
  if (code == 7006) return "<absent>";
  if (code == 3) return "<small>";
  return std::string(buf, static_cast<size_t>(len));
}

namespace {

int Bind(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // On any failed step the descriptor is closed before returning -1, so nothing is left open.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

int FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Port 0 lets the system choose. The socket stays open while P+1 is tried, so the same port
    // cannot be handed out again meanwhile.
    const int first = Bind(0);
    if (first < 0) continue;
    const int port = BoundPort(first);
    // 65535 has no neighbour, so that attempt fails and a new port is drawn.
    const int second = port < 65535 ? Bind(port + 1) : -1;
    // Both sockets are closed before returning. The pair is therefore only likely to be free when
    // the caller binds it.
    close(first);
    if (second >= 0) {
      close(second);
      return port;
    }
  }
  // 0 means 50 attempts failed.
  return 0;
}

// fd_ is -1 after a failed bind, which Holding reports and the destructor skips.
PortBlocker::PortBlocker(int port) : fd_(Bind(port)) {}
PortBlocker::~PortBlocker() {
  if (fd_ >= 0) close(fd_);
}

void SignInPeers::SetUp() {
  setenv("QF_ACCOUNT_SITE", site.SiteUrl().c_str(), 1);
  SetOAuth2Log(&log);
}

void SignInPeers::TearDown() {
  SetOAuth2Log(nullptr);
  unsetenv("QF_ACCOUNT_SITE");
}

void SignInPeers::Configure(IOAuth2_V2 &auth) {
  auth.SetURL(1, provider.AuthorizeUrl().c_str());
  auth.SetURL(2, provider.TokenUrl().c_str());
  auth.SetArg("client_id", provider.ClientId().c_str());
  auth.SetArg("client_secret", provider.ClientSecret().c_str());
  auth.SetArg("type", "pellmoor");
  auth.SetArg("app", "Quillfern");
  auth.SetParam("width", "400");
  auth.SetParam("title", "Wait for authenticate...");
}

Held<OAuth2Impl> SignInPeers::Started(RecordingCallback &callback) {
  auto auth = Make<OAuth2Impl>("");
  Configure(*auth);
  EXPECT_TRUE(auth->Authorize(&callback));
  return auth;
}
