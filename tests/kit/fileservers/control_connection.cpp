#include "tests/kit/fileservers/control_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

ControlConnection::ControlConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) return;
  // A ten-second receive timeout bounds each read, so a silent server makes Line return "" instead
  // of hanging.
  timeval wait{10, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure fd_ is -1, so Send returns false and Reply returns "" without reading.
  if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

ControlConnection::~ControlConnection() {
  if (fd_ >= 0) close(fd_);
}

bool ControlConnection::Send(const std::string &command) {
  const std::string line = command + "\r\n";
  return fd_ >= 0 && write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::string ControlConnection::Reply() {
  std::string reply;
  for (;;) {
    const std::string line = Line();
    if (line.empty()) return "";
    reply += line;
    // A line closes the reply when its fourth byte is a blank after a digit: "230-Hi\r\n" goes on,
    // "230 OK\r\n" ends it.
    if (line.size() >= 4 && line[3] == ' ' && isdigit(static_cast<unsigned char>(line[0])))
      return reply;
  }
}

std::string ControlConnection::Line() {
  std::string line;
  char byte = 0;
  // One byte per read, so no byte of a later reply is taken early.
  while (fd_ >= 0 && read(fd_, &byte, 1) == 1) {
    line += byte;
    if (byte == '\n') return line;
  }
  return "";
}

bool SignsInTestAccount(int port, const TestAccount &account, const std::string &server,
                        const std::string &checks, std::string *error) {
  ControlConnection control(port);
  std::string said = control.Reply();
  if (said.rfind("220", 0) == 0 && control.Send("USER " + account.name)) said = control.Reply();
  if (said.rfind("331", 0) == 0 && control.Send("PASS " + account.password)) said = control.Reply();
  // Searching from size-2 skips the final newline and finds the one before the last line:
  // "230-A\r\n230 B\r\n" gives "230 B\r\n"; a one-line reply finds none and is used whole.
  const size_t last = said.rfind("\n", said.size() >= 2 ? said.size() - 2 : 0);
  const std::string closing = last == std::string::npos ? said : said.substr(last + 1);
  control.Send("QUIT");
  if (closing.rfind("230 ", 0) == 0) return true;
  *error = server + " does not sign the test account in (" + checks +
           "): " + (said.empty() ? std::string("no answer") : said);
  return false;
}
