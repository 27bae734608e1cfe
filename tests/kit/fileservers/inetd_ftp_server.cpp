#include "tests/kit/fileservers/inetd_ftp_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/kit/fileservers/control_connection.h"

namespace {

// The package's folder from its program's path (".../usr/sbin/<program>").
std::string PackageFile(const std::string &program, const std::string &file) {
  // Three parent_path steps climb from .../usr/sbin/<program> to the package root:
  // "/x/usr/sbin/ftpd" with "/etc/pam.d/ftp" gives "/x/etc/pam.d/ftp".
  return std::filesystem::path(program).parent_path().parent_path().parent_path().string() + file;
}

// /etc/pam.d/ftp from `source` when the system has none. A file already
// there (the system's own, or one of the other package's, which serves as
// well) is never replaced.
bool EnsurePamService(const std::string &source, std::string *error) {
  const std::string target = "/etc/pam.d/ftp";
  if (access(target.c_str(), F_OK) == 0) return true;
  // The copy is staged under a per-process name and then hard-linked in, so the target never
  // appears half-written; EEXIST, from a file placed meanwhile, counts as placed.
  const std::string staged = target + ".quillfern-test." + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::copy_file(source, staged, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) chmod(staged.c_str(), 0644);
  const bool placed = !ec && (link(staged.c_str(), target.c_str()) == 0 || errno == EEXIST);
  // The staged name goes either way; a successful link keeps the contents under the target.
  unlink(staged.c_str());
  if (!placed) *error = "cannot put " + source + " in place as " + target;
  return placed;
}

}  // namespace

InetdFtpServer::InetdFtpServer(std::string name, std::vector<std::string> argv,
                               std::string pamFile)
    : name_(std::move(name)), argv_(std::move(argv)), pamFile_(std::move(pamFile)) {}

InetdFtpServer::~InetdFtpServer() {
  process_.Stop();
  // urlPath_ is set only by MakeHome, so only a folder this object made is removed.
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
  // mkdtemp fills XXXXXX with a unique suffix, so two servers of one name get separate folders.
  std::string pattern = std::string(entry->pw_dir) + "/" + name_ + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    *error = "cannot make a folder in " + std::string(entry->pw_dir);
    return false;
  }
  home_ = pattern;
  // The folder's path below the account's home, e.g. "/home/t" and "/home/t/linux-ftpd-Ab12Cd"
  // give "/linux-ftpd-Ab12Cd", which Url appends.
  urlPath_ = home_.substr(std::string(entry->pw_dir).size());
  chmod(home_.c_str(), 0755);
  if (!GiveToAccount(home_, account_)) {
    *error = "cannot give " + home_ + " to the test account";
    return false;
  }
  return true;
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
        // The inetd gets the port first, then the server's whole argv.
        std::vector<std::string> command = {QF_LOOPBACK_INETD_PROGRAM, std::to_string(port_)};
        command.insert(command.end(), argv_.begin(), argv_.end());
        // A failed start is always retried on another port, never reported as kBroken.
        return process_.Start(command, LogFile(), port_, why) ? kStarted : kTryAgain;
      },
      name_, LogFile(), error);
  // Start succeeds only once the sign-in does; the error names the usual places to check.
  return started &&
         SignsInTestAccount(port_, account_, name_,
                            "PAM service \"ftp\", /etc/ftpusers, the account's shell in /etc/shells",
                            error);
}

InetutilsFtpdServer::InetutilsFtpdServer()
    : InetdFtpServer("inetutils-ftpd", {QF_INETUTILS_FTPD_PROGRAM},
                     PackageFile(QF_INETUTILS_FTPD_PROGRAM, "/etc/pam.d/ftp")) {}

LinuxFtpdServer::LinuxFtpdServer()
    : InetdFtpServer("linux-ftpd", {QF_LINUX_FTPD_PROGRAM, "-z", "nossl"},
                     PackageFile(QF_LINUX_FTPD_PROGRAM, "/etc/pam.d/ftp")) {}
