/*
 * Lends refused temporaries to one upload at a time, all under one mutex. Lend rereads the refused
 * list on each pass, skips names already lent, prefers one whose last name carries the upload's
 * hash, and records its pick as lent. When every name is lent, it waits on returned_ in short
 * steps and asks stop between them. Return frees a name and wakes every waiter so each looks
 * again.
 */
#include "plugins/webdav/kept_name_leases.h"

#include <chrono>
#include <vector>

#include "plugins/ftp/temporary_names.h"

namespace {

// How often a waiting upload asks whether it is to stop.
constexpr std::chrono::milliseconds kStopLook(200);

// Whether the temporary's last name carries `hash`.
bool CarriesHash(const std::string &temporary, uint32_t hash) {
  const size_t slash = temporary.rfind('/');
  uint32_t carried = 0;
  bool hasHash = false;
  return ftp::IsTemporaryName(slash == std::string::npos ? temporary : temporary.substr(slash + 1),
                              &carried, &hasHash) &&
         hasHash && carried == hash;
}

}  // namespace

std::string KeptNameLeases::Lend(const std::function<std::vector<std::string>()> &refused,
                                 uint32_t hash, const std::function<bool()> &stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const std::vector<std::string> names = refused();
    if (names.empty()) return std::string();
    std::string pick;
    for (const std::string &name : names) {
      if (lent_.count(name)) continue;
      if (CarriesHash(name, hash)) {
        pick = name;
        break;
      }
      // Without a hash match, the first free name in list order is kept; a later name carrying the
      // hash still replaces it.
      if (pick.empty()) pick = name;
    }
    if (!pick.empty()) {
      lent_.insert(pick);
      return pick;
    }
    if (stop()) return std::string();
    returned_.wait_for(lock, kStopLook);
  }
}

void KeptNameLeases::Return(const std::string &name) {
  if (name.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lent_.erase(name);
  }
  returned_.notify_all();
}
