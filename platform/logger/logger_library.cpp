// The logger library's exports: one folder for every logger, loggers by name.
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/logger/file_logger.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::string directory;
  std::map<std::string, std::unique_ptr<FileLogger>> loggers;
};

Registry &TheRegistry() {
  // Made on first use and shared by every export; its mutex guards both the folder and the map.
  static Registry registry;
  return registry;
}

// Creates every missing folder of the path with mode 0700.
bool MakeFolders(const std::string &path) {
  if (path.empty()) return false;
  // Starting at 1 skips the leading slash: "/a/b" makes "/a" then "/a/b", and a folder that exists
  // already is no error.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A folder that already existed is set to 0700 too.
  return chmod(path.c_str(), 0700) == 0;
}

}  // namespace

QF_LOGGER_EXPORT int InitLogger(const char *directory) {
  try {
    if (!directory || !*directory) return 4;
    std::string dir(directory);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!MakeFolders(dir)) return 1;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.directory = dir;
    return 0;
  } catch (...) {
    return 1;
  }
}

QF_LOGGER_EXPORT int GetLogger(int /*kind*/, const char *name, int level, ILogger **out) {
  try {
    if (!name || !*name || !out) return 4;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // InitLogger has to succeed before any logger is made.
    if (r.directory.empty()) return 1;
    auto it = r.loggers.find(name);
    if (it == r.loggers.end())
      it = r.loggers.emplace(name, std::make_unique<FileLogger>(r.directory, name, level)).first;
    else
      it->second->SetLevel(level);
    *out = it->second.get();
    return 0;
  } catch (...) {
    return 1;
  }
}

QF_LOGGER_EXPORT void ReleaseLogger(const char *name) {
  try {
    if (!name) return;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Erasing destroys the logger, which closes its file; an unknown name changes nothing.
    r.loggers.erase(name);
  } catch (...) {
  }
}
