/*
 * Holds what the test WebDAV servers share. The base constructor throws unless the process runs as
 * root and can execute the server program. A derived constructor then lays out its folder and
 * calls Launch. Launch asks the derived Configure for a command line on a fresh port and hands it
 * to the ServerProcess. Stop and the destructor both end that process.
 */
#include "tests/kit/fileservers/loopback_dav_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/kit/fileservers/web_sign_in_files.h"

namespace {

// Launch takes a new free port on each try, so a port taken between FreeLoopbackPort and the
// server's bind costs only one try.
constexpr int kStartTries = 3;

}  // namespace

LoopbackDavServer::LoopbackDavServer(std::string kindName, const std::string &program)
    : kind(std::move(kindName)), password(RandomTestPassword()) {
  if (geteuid() != 0 || access(program.c_str(), X_OK) != 0)
    throw std::runtime_error("cannot start " + program + " here");
}

LoopbackDavServer::~LoopbackDavServer() { Stop(); }

std::string LoopbackDavServer::CannotRun(const std::string &kind, const std::string &program,
                                         const std::string &module, const std::string &package) {
  if (geteuid() != 0) return "the " + kind + " WebDAV server needs root to start (run the tests as root)";
  // The module must be readable as well as the program executable, because the server loads it at
  // start and fails without it.
  if (access(program.c_str(), X_OK) != 0 || access(module.c_str(), R_OK) != 0)
    return package + " is not installed (scripts/install-deps.sh installs it)";
  return std::string();
}

void LoopbackDavServer::Launch() {
  // The server's own processes run as www-data: they must reach the folder.
  chmod(dir.path().c_str(), 0755);
  std::string last;
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    port = FreeLoopbackPort();
    // Configure runs again on every try because the port is written into the configuration it
    // produces.
    const std::vector<std::string> argv = Configure(port);
    if (process.Start(argv, dir / "server.out", port, &last)) return;
    last += "\n" + ErrorLog();
  }
  throw std::runtime_error(kind + " did not start: " + last);
}

std::string LoopbackDavServer::Url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port) + "/dav/files" + path;
}

std::string LoopbackDavServer::ErrorLog() const { return FileTail(errorLog, 4000); }

void LoopbackDavServer::Stop() { process.Stop(); }
