/*
 * Gathers the folders of files stored without a flush and makes them durable with one syncfs per
 * file system. Note and Flush share the mutex-guarded set; Enable only switches whether uploads
 * defer.
 */
#include "plugins/pebblefold/deferred_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/pebblefold/plugin_log.h"
#include "plugins/pebblefold/unique_fd.h"

void DeferredSync::Enable(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = on;
}

bool DeferredSync::Enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void DeferredSync::Note(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.insert(folder);
}

int DeferredSync::Flush() {
  std::set<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping leaves folders_ empty, so a folder that fails here is not retried by a later Flush.
    folders.swap(folders_);
  }
  std::set<dev_t> synced;
  int result = SUCCESS;
  for (const std::string &folder : folders) {
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || fstat(fd.Get(), &st) != 0) {
      WriteLog(PluginLogger(), LOG_ERROR, "[PROTOCOL  ] Flush cannot open %s", folder.c_str());
      result = FAILED;
      continue;
    }
    // Only file systems that synced successfully are recorded, so after a failure the next folder
    // on that device tries again.
    if (synced.count(st.st_dev)) continue;
    // syncfs writes back every file and directory change of the file system
    // and reports a write-back error seen since the descriptor was opened.
    if (syncfs(fd.Get()) != 0) {
      WriteLog(PluginLogger(), LOG_ERROR, "[PROTOCOL  ] Flush of %s failed", folder.c_str());
      result = FAILED;
      continue;
    }
    synced.insert(st.st_dev);
  }
  return result;
}
