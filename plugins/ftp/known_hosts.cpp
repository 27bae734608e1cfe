/*
 * Finds where the known-hosts file lives and answers libcurl's host-key callback from the match
 * libcurl already made against that file.
 */
#include "plugins/ftp/known_hosts.h"

#include <sys/stat.h>

#include <cstdlib>

namespace ftp {

std::string KnownHostsPath(const Settings &settings) {
  const std::string chosen = Setting(settings, "known_hosts");
  if (!chosen.empty()) return chosen;
  const char *home = std::getenv("HOME");
  // An unset or empty HOME falls back to /tmp; each level is made in turn, since mkdir makes one
  // folder at a time.
  std::string folder = std::string(home && *home ? home : "/tmp") + "/.config";
  mkdir(folder.c_str(), 0700);
  folder += "/Quillfern";
  mkdir(folder.c_str(), 0700);
  return folder + "/known_hosts";
}

int CheckHostKey(CURL *, const struct curl_khkey *, const struct curl_khkey *,
                 enum curl_khmatch match, void *) {
  switch (match) {
    case CURLKHMATCH_OK:
      return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISSING:
      return CURLKHSTAT_FINE_ADD_TO_FILE;
    // Any other match, such as a changed key, is refused.
    default:
      return CURLKHSTAT_REJECT;
  }
}

}  // namespace ftp
