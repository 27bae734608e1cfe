#pragma once
// The configuration of one ftp/sftp protocol object: text keys to text values
// (url, type, ssl, root_path, sftp_root, active, anonymous, user, pwd,
// key_file, passphrase, proxy_*, charset, use_local_timestamp, and the local
// keys ca_file, known_hosts, local_charset). Connections and pools keep their
// own copies. Readers never insert: an absent key reads as "".
#include <string>
#include <unordered_map>

namespace ftp {

using Settings = std::unordered_map<std::string, std::string>;

inline std::string Setting(const Settings &settings, const char *key) {
  const auto found = settings.find(key);
  return found == settings.end() ? std::string() : found->second;
}

inline bool HasSetting(const Settings &settings, const char *key) {
  return settings.find(key) != settings.end();
}

inline bool IsSftp(const Settings &settings) { return Setting(settings, "type") == "sftp"; }

}  // namespace ftp
