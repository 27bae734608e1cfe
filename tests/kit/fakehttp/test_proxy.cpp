/*
 * Runs an HTTP proxy on loopback. One acceptor thread polls the listener and starts a worker
 * thread for each client, and each worker runs Serve on its socket. Serve reads request heads,
 * records them under the mutex, answers 407 while authentication is demanded and missing, and
 * hands CONNECT or absolute-URL requests to Forward. Forward copies bytes both ways until one side
 * ends. The atomic stopping flag and the 100 ms poll time-outs let Stop end every loop, and Stop
 * is the only place the workers are joined.
 */
#include "tests/kit/fakehttp/test_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

std::string Base64(const std::string &plain) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full group of 3 bytes becomes 4 characters. The 1 or 2 leftover bytes are handled below
  // with "==" or "=" padding, so a 5-byte input gives 4 + 4 = 8 characters.
  for (; i + 2 < plain.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(plain[i]) << 16) |
                       (static_cast<unsigned char>(plain[i + 1]) << 8) |
                       static_cast<unsigned char>(plain[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (i + 1 == plain.size()) {
    const unsigned v = static_cast<unsigned char>(plain[i]) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == plain.size()) {
    const unsigned v = (static_cast<unsigned char>(plain[i]) << 16) |
                       (static_cast<unsigned char>(plain[i + 1]) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool WriteAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    // A zero or failed send ends the write, and callers then give up on the connection.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits up to 100 ms for input; -1 on error, 0 on time-out, else bytes read
// into `buffer` (0 bytes read at end of stream gives -2).
int ReadSome(int fd, std::string &buffer) {
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, 100);
  // poll's 0 on time-out and -1 on error are passed straight through to the caller.
  if (ready <= 0) return ready;
  char chunk[16384];
  const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
  if (n < 0) return -1;
  if (n == 0) return -2;
  buffer.append(chunk, static_cast<size_t>(n));
  return static_cast<int>(n);
}

std::string HeaderValue(const std::string &head, const char *name) {
  std::istringstream lines(head);
  std::string line;
  const size_t length = strlen(name);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The name matches case-insensitively, and only when a colon follows it directly, so
    // "Content-Length-X:" is not taken for "Content-Length". The first matching line wins.
    if (line.size() > length && line[length] == ':' && strncasecmp(line.c_str(), name, length) == 0) {
      size_t start = length + 1;
      while (start < line.size() && line[start] == ' ') ++start;
      return line.substr(start);
    }
  }
  // A missing header and an empty value both give an empty string.
  return std::string();
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TestProxy::TestProxy(const std::string &user, const std::string &password) {
  // Without a user, expectedAuth stays empty and no authentication is demanded.
  if (!user.empty()) expectedAuth = "Basic " + Base64(user + ":" + password);
  listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The zeroed address leaves port 0, so the kernel picks a free port; getsockname reads it back
  // below.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    throw std::runtime_error("the test proxy cannot listen");
  }
  port = ntohs(address.sin_port);
  // The thread starts last, once port and listener are set, because it reads both.
  acceptor = std::thread([this] { AcceptLoop(); });
}

TestProxy::~TestProxy() { Stop(); }

void TestProxy::Stop() {
  // Every loop checks this flag at least once per 100 ms poll, so the joins below finish.
  stopping = true;
  // The acceptor is joined before the workers are taken, so no worker can be added after the swap.
  if (acceptor.joinable()) acceptor.join();
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Workers are swapped out under the lock and joined outside it, because a worker that is still
    // recording a request takes the same mutex.
    running.swap(workers);
  }
  for (std::thread &worker : running) worker.join();
  // The listener is closed only after every thread has stopped using it.
  if (listener >= 0) close(listener);
  listener = -1;
}

std::vector<std::string> TestProxy::RequestLines() const {
  std::lock_guard<std::mutex> lock(mutex);
  return lines;
}

std::vector<std::string> TestProxy::Authorizations() const {
  std::lock_guard<std::mutex> lock(mutex);
  return authorizations;
}

size_t TestProxy::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return connections;
}

void TestProxy::AcceptLoop() {
  while (!stopping) {
    pollfd p{listener, POLLIN, 0};
    // The time-out lets the loop see stopping even when no client connects.
    if (poll(&p, 1, 100) <= 0) continue;
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex);
    // The count is taken under the same lock that guards workers, which Stop swaps out.
    ++connections;
    // The worker owns the client socket and closes it once Serve returns.
    workers.emplace_back([this, client] {
      Serve(client);
      close(client);
    });
  }
}

void TestProxy::Serve(int client) {
  std::string buffer;
  while (!stopping) {
    size_t end;
    // Reads until a full head ending in a blank line is buffered. Bytes past the head stay in
    // buffer for the body or the next request.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (stopping) return;
      const int n = ReadSome(client, buffer);
      if (n < 0) return;
    }
    const std::string head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    // The request is recorded before the authentication check, so refused attempts also show up in
    // RequestLines and Authorizations.
    const std::string auth = HeaderValue(head, "Proxy-Authorization");
    {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(requestLine);
      if (!auth.empty()) authorizations.push_back(auth);
    }
    std::istringstream parts(requestLine);
    std::string method, target, version;
    parts >> method >> target >> version;
    // A request body that is not forwarded (after a 407) is read and dropped.
    size_t bodyLength = 0;
    const std::string lengthText = HeaderValue(head, "Content-Length");
    if (!lengthText.empty()) bodyLength = std::stoul(lengthText);

    // This is the only path that keeps the connection for another request, so the client can retry
    // with credentials. The body is read and dropped first, so the next head starts at the right
    // byte.
    if (!expectedAuth.empty() && auth != expectedAuth) {
      while (buffer.size() < bodyLength && !stopping)
        if (ReadSome(client, buffer) < 0) return;
      buffer.erase(0, std::min(bodyLength, buffer.size()));
      if (!WriteAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                            "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                            "Content-Length: 0\r\n\r\n"))
        return;
      continue;
    }
    if (method == "CONNECT") {
      // Bytes the client sent after the CONNECT head are passed on as the start of the tunnel.
      Forward(client, target, std::string(), true, buffer);
      return;
    }
    if (target.compare(0, 7, "http://") != 0) {
      WriteAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // Absolute URL: forward in origin form, with the connection closed after
    // the reply so the client sees where the reply ends.
    const size_t slash = target.find('/', 7);
    const std::string hostPort = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    std::string forwarded = method + " " + path + " " + version + "\r\n";
    std::istringstream headerLines(head.substr(requestLine.size() + 2));
    std::string line;
    while (std::getline(headerLines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      // Proxy-* headers belong to this hop, and the client's Connection header is replaced by the
      // one added below.
      if (strncasecmp(line.c_str(), "Proxy-", 6) == 0 || strncasecmp(line.c_str(), "Connection:", 11) == 0)
        continue;
      forwarded += line + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n";
    // buffer holds any request body already read, which follows the rewritten head upstream.
    Forward(client, hostPort, forwarded, false, buffer);
    return;
  }
}

bool TestProxy::Forward(int client, const std::string &target, const std::string &head, bool tunnel,
                        const std::string &rest) {
  const size_t colon = target.rfind(':');
  const std::string host = target.substr(0, colon);
  const int upstreamPort = colon == std::string::npos ? 80 : std::stoi(target.substr(colon + 1));
  // Tests never leave the machine.
  if (host != "127.0.0.1" && host != "localhost") {
    WriteAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return false;
  }
  // Whatever host name passed the check above, the connection always goes to the loopback address.
  const int upstream = ConnectLoopback(upstreamPort);
  if (upstream < 0) {
    WriteAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return false;
  }
  // A tunnel first confirms to the client; a plain request instead sends its rewritten head
  // upstream.
  bool ok = tunnel ? WriteAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                   : WriteAll(upstream, head);
  if (ok && !rest.empty()) ok = WriteAll(upstream, rest);
  bool clientOpen = true;
  while (ok && !stopping) {
    // Once the client has ended its side, its socket is no longer polled for input and the loop
    // waits only for upstream.
    pollfd p[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0}, {upstream, POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) continue;
    char chunk[16384];
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) {
        clientOpen = false;
        // The half-close passes the client's end of stream on, so the upstream can finish its
        // reply and close.
        shutdown(upstream, SHUT_WR);
      } else if (!WriteAll(upstream, std::string(chunk, static_cast<size_t>(n)))) {
        break;
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(upstream, chunk, sizeof chunk, 0);
      // The loop ends when upstream closes or fails, or when a write to the client fails. Plain
      // requests end this way because they were sent upstream with "Connection: close".
      if (n <= 0 || !WriteAll(client, std::string(chunk, static_cast<size_t>(n)))) break;
    }
  }
  close(upstream);
  return ok;
}
