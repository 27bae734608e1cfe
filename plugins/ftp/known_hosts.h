#pragma once
// SSH host keys are checked against a known-hosts file (OpenSSH format): the
// first key a host shows is recorded, a changed one is refused.
#include <curl/curl.h>

#include <string>

#include "plugins/ftp/settings.h"

namespace ftp {

// The "known_hosts" setting, or ~/.config/Quillfern/known_hosts (its folder
// made 0700 when missing).
std::string KnownHostsPath(const Settings &settings);

// libcurl's CURLOPT_SSH_KEYFUNCTION: a known key is fine, an unknown one is
// added to the file, a mismatch is rejected.
int CheckHostKey(CURL *easy, const struct curl_khkey *known, const struct curl_khkey *found,
                 enum curl_khmatch match, void *context);

}  // namespace ftp
