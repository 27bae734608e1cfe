/*
 * Runs one `rclone serve` process over a folder inside its own temporary folder and reports how to
 * reach it. The constructor checks that rclone can run, makes the served folder and an empty
 * authorized_keys file, then tries up to three free loopback ports. Each try builds a command line
 * with CommandLine and hands it to ServerProcess, which waits for the port to accept connections.
 * When no try succeeds, the constructor throws with the last error. Url and Log read the chosen
 * port and the log; Stop and the destructor end the process.
 */
#include "tests/kit/fileservers/rclone_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "tests/kit/fileservers/web_sign_in_files.h"

namespace {

constexpr char kRclone[] = "/usr/bin/rclone";
constexpr int kStartTries = 3;

}  // namespace

std::string RcloneServer::CannotRun() {
  if (access(kRclone, X_OK) != 0) return "rclone is not installed (scripts/install-deps.sh installs it)";
  return std::string();
}

RcloneServer::RcloneServer(std::string kind, bool keepListings)
    : kind_(std::move(kind)), keepListings_(keepListings), password_(RandomTestPassword()) {
  const std::string why = CannotRun();
  if (!why.empty()) throw std::runtime_error(why);
  folder_ = dir_ / "served";
  // A throw from the constructor means the object is never made; the members built so far, dir_
  // among them, are cleaned up by their own destructors.
  if (mkdir(folder_.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + folder_);
  // No key signs in: the password alone.
  WriteServerFile(dir_ / "authorized_keys", "", 0600);
  // Holds only the error of the latest try, so the exception reports the third failure.
  std::string last;
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    // The port was only free a moment ago, and another program may take it before rclone binds;
    // that is why a failed start is tried again on a fresh port.
    port_ = FreeLoopbackPort();
    if (process_.Start(CommandLine(port_), dir_ / "rclone.log", port_, &last)) return;
  }
  throw std::runtime_error("rclone serve " + kind_ + " did not start: " + last);
}

RcloneServer::~RcloneServer() { Stop(); }

std::vector<std::string> RcloneServer::CommandLine(int port) const {
  // Its own (missing) configuration, cache and keys: nothing of this
  // machine's user is read or written.
  std::vector<std::string> argv = {kRclone,
                                   "serve",
                                   kind_,
                                   folder_,
                                   "-L",
                                   "--addr=127.0.0.1:" + std::to_string(port),
                                   "--user=" + user_,
                                   "--pass=" + password_,
                                   "--config=" + (dir_ / "rclone.conf"),
                                   "--cache-dir=" + (dir_ / "cache")};
  // With a zero time, rclone lists the disk at each request; without this flag it keeps its cached
  // listings.
  if (!keepListings_) argv.push_back("--dir-cache-time=0s");
  if (kind_ == "sftp") {
    // Not the user's ~/.ssh/authorized_keys.
    argv.push_back("--authorized-keys=" + (dir_ / "authorized_keys"));
  }
  return argv;
}

std::string RcloneServer::Url() const {
  return (kind_ == "sftp" ? "sftp://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string RcloneServer::Log() const { return FileTail(dir_ / "rclone.log", 4000); }

void RcloneServer::Stop() { process_.Stop(); }
