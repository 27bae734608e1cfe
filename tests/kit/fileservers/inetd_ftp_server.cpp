#include "tests/kit/fileservers/inetd_ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The package's folder from its program's path (".../usr/sbin/<program>").
std::string PackageFile(const std::string &program, const std::string &file) {
  return std::filesystem::path(program).parent_path().parent_path().parent_path().string() + file;
}

// /etc/pam.d/ftp from `source` when the system has none. A file already
// there (the system's own, or one of the other package's, which serves as
// well) is never replaced.
bool EnsurePamService(const std::string &source, std::string *error) {
  const std::string target = "/etc/pam.d/ftp";
  if (access(target.c_str(), F_OK) == 0) return true;
  const std::string staged = target + ".quillfern-test." + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::copy_file(source, staged, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) chmod(staged.c_str(), 0644);
  const bool placed = !ec && (link(staged.c_str(), target.c_str()) == 0 || errno == EEXIST);
  unlink(staged.c_str());
  if (!placed) *error = "cannot put " + source + " in place as " + target;
  return placed;
}

// A control connection to 127.0.0.1:port, read one reply at a time.
class ControlConnection {
 public:
  explicit ControlConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ControlConnection() {
    if (fd_ >= 0) close(fd_);
  }
  ControlConnection(const ControlConnection &) = delete;
  ControlConnection &operator=(const ControlConnection &) = delete;

  bool Send(const std::string &command) {
    const std::string line = command + "\r\n";
    return fd_ >= 0 && write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  // The whole reply (every line of a multi-line one); "" on a timeout or end.
  std::string Reply() {
    std::string reply;
    for (;;) {
      const std::string line = Line();
      if (line.empty()) return "";
      reply += line;
      if (line.size() >= 4 && line[3] == ' ' && isdigit(static_cast<unsigned char>(line[0])))
        return reply;
    }
  }

 private:
  std::string Line() {
    std::string line;
    char byte = 0;
    while (fd_ >= 0 && read(fd_, &byte, 1) == 1) {
      line += byte;
      if (byte == '\n') return line;
    }
    return "";
  }

  int fd_;
};

}  // namespace

InetdFtpServer::InetdFtpServer(std::string name, std::vector<std::string> argv,
                               std::string pamFile)
    : name_(std::move(name)), argv_(std::move(argv)), pamFile_(std::move(pamFile)) {}

InetdFtpServer::~InetdFtpServer() {
  process_.Stop();
  if (!urlPath_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
}

bool InetdFtpServer::MakeHome(std::string *error) {
  const passwd *entry = getpwnam(account_.name.c_str());
  if (!entry) {
    *error = "the test account has gone";
    return false;
  }
  std::string pattern = std::string(entry->pw_dir) + "/" + name_ + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    *error = "cannot make a folder in " + std::string(entry->pw_dir);
    return false;
  }
  home_ = pattern;
  urlPath_ = home_.substr(std::string(entry->pw_dir).size());
  chmod(home_.c_str(), 0755);
  if (!GiveToAccount(home_, account_)) {
    *error = "cannot give " + home_ + " to the test account";
    return false;
  }
  return true;
}

bool InetdFtpServer::SignInWorks(std::string *error) const {
  ControlConnection control(port_);
  std::string said = control.Reply();
  if (said.rfind("220", 0) == 0 && control.Send("USER " + account_.name)) said = control.Reply();
  if (said.rfind("331", 0) == 0 && control.Send("PASS " + account_.password)) said = control.Reply();
  const size_t last = said.rfind("\n", said.size() >= 2 ? said.size() - 2 : 0);
  const std::string closing = last == std::string::npos ? said : said.substr(last + 1);
  control.Send("QUIT");
  if (closing.rfind("230 ", 0) == 0) return true;
  *error = name_ + " does not sign the test account in (PAM service \"ftp\", /etc/ftpusers, the "
                   "account's shell in /etc/shells): " +
           (said.empty() ? std::string("no answer") : said);
  return false;
}

bool InetdFtpServer::Start(std::string *error) {
  const std::string &program = argv_.front();
  if (access(program.c_str(), X_OK) != 0) {
    *error = program + " is missing (bash scripts/install-deps.sh test)";
    return false;
  }
  if (!EnsureTestAccount(&account_, error) || !EnsurePamService(pamFile_, error) ||
      !MakeHome(error))
    return false;
  const bool started = StartOnFreePorts(
      [&](std::string *why) {
        std::vector<std::string> command = {QF_LOOPBACK_INETD_PROGRAM, std::to_string(port_)};
        command.insert(command.end(), argv_.begin(), argv_.end());
        return process_.Start(command, LogFile(), port_, why) ? kStarted : kTryAgain;
      },
      name_, LogFile(), error);
  return started && SignInWorks(error);
}

InetutilsFtpdServer::InetutilsFtpdServer()
    : InetdFtpServer("inetutils-ftpd", {QF_INETUTILS_FTPD_PROGRAM},
                     PackageFile(QF_INETUTILS_FTPD_PROGRAM, "/etc/pam.d/ftp")) {}

LinuxFtpdServer::LinuxFtpdServer()
    : InetdFtpServer("linux-ftpd", {QF_LINUX_FTPD_PROGRAM, "-z", "nossl"},
                     PackageFile(QF_LINUX_FTPD_PROGRAM, "/etc/pam.d/ftp")) {}
