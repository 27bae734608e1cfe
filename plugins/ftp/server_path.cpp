#include "plugins/ftp/server_path.h"

#include <cstdio>

namespace ftp {

void SetServerUrl(Settings &settings, const std::string &value) {
  settings["url"] = value;
  std::string r = value;
  if (r.rfind("ftp://", 0) == 0) {
    settings["ssl"] = "false";
    settings["type"] = "ftp";
  } else if (r.rfind("ftps://", 0) == 0) {
    settings["ssl"] = "true";
    settings["type"] = "ftp";
    r = "ftp://" + r.substr(7);
    settings["url"] = r;
  } else if (r.rfind("sftp://", 0) == 0) {
    settings["ssl"] = "false";
    settings["type"] = "sftp";
  }
  if (!r.empty() && r.back() == '/') r.pop_back();
  std::string root;
  const size_t scheme = r.find("://");
  const size_t slash = r.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash != std::string::npos) {
    root = r.substr(slash);
    if (!root.empty() && root.back() == '/') root.pop_back();
  }
  settings["root_path"] = root;
}

std::string BuildServerPath(const Settings &settings, const std::string &base, const char *id) {
  const std::string item = id ? id : "";
  std::string text = base + Setting(settings, "root_path");
  if (item.empty() || item[0] != '/') text += "/";
  text += item;
  const std::string type = Setting(settings, "type");
  if (type == "sftp" && Setting(settings, "sftp_root") == "false" && !text.empty() &&
      text[0] == '/')
    text.erase(0, 1);
  if (type == "ftp" && text.size() > 1 && text[0] == '/') text.erase(0, 1);
  return text;
}

std::string EscapeServerPath(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '/' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string CommandPath(const Settings &settings, const std::string &id) {
  return BuildServerPath(settings, std::string(), id.c_str());
}

std::string ItemUrl(const Settings &settings, const std::string &id) {
  const std::string url = Setting(settings, "url");
  const std::string full = BuildServerPath(settings, url, id.c_str());
  // The base url can itself lose a leading character only when it is empty.
  if (full.size() < url.size()) return EscapeServerPath(full);
  return url + EscapeServerPath(full.substr(url.size()));
}

bool ReadAsPattern(const std::string &path) {
  return path.find_first_of("*?[]{}~") != std::string::npos || (!path.empty() && path[0] == '-');
}

std::string ChildId(const std::string &parent, const std::string &name) {
  if (IsRootId(parent)) return "/" + name;
  return parent + "/" + name;
}

std::string ParentId(const std::string &id) {
  const size_t slash = id.rfind('/');
  return slash == std::string::npos ? std::string() : id.substr(0, slash);
}

std::string LastName(const std::string &id) {
  const size_t slash = id.rfind('/');
  return slash == std::string::npos ? id : id.substr(slash + 1);
}

}  // namespace ftp
