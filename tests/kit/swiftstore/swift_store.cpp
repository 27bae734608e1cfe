/*
 * Gives tests one Swift storage URL per program, found on the first call and kept with any error
 * for every later call. A shared store named by QF_SWIFT_DIR is only read. Otherwise the store
 * script starts a store of this program's own in a pid-suffixed folder, and an atexit hook stops
 * it. Either way the URL is the first line of that folder's storage_url file.
 */
#include "tests/kit/swiftstore/swift_store.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

extern char **environ;

namespace {

std::string ReadUrl(const std::string &dir) {
  std::ifstream in(dir + "/storage_url");
  std::string url;
  std::getline(in, url);
  return url;
}

// Runs the store script (no shell); true when it ends with 0.
bool RunScript(const char *command, const std::string &dir) {
  // bash runs the script file directly, with the command and the folder as plain arguments.
  std::vector<std::string> args = {"bash", QF_SWIFT_SCRIPT, command, dir};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string g_ownDir;

void StopOwnStore() {
  if (!g_ownDir.empty()) RunScript("stop", g_ownDir);
}

}  // namespace

std::string SwiftStorageUrl(std::string *why) {
  static std::once_flag once;
  static std::string url, error;
  std::call_once(once, [] {
    const char *shared = getenv("QF_SWIFT_DIR");
    if (shared && *shared) {
      url = ReadUrl(shared);
      if (url.empty())
        error = std::string("the Swift store of the test run did not start (see ") + shared + "/logs)";
      return;
    }
    // The pid suffix keeps programs that run at once in folders of their own.
    g_ownDir = std::string(QF_SWIFT_OWN_DIR) + "-" + std::to_string(getpid());
    if (!RunScript("start", g_ownDir)) {
      error = "the Swift store did not start (see " + g_ownDir + "/logs)";
      // A start that fails may have left part of the store running; stop brings it down.
      RunScript("stop", g_ownDir);
      return;
    }
    // Registered only after a successful start, so StopOwnStore never runs for a folder that holds
    // no store.
    atexit(StopOwnStore);
    url = ReadUrl(g_ownDir);
    if (url.empty()) error = "the Swift store named no storage URL";
  });
  if (why) *why = error;
  return url;
}
