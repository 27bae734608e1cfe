#include "plugins/ftp/server_path.h"

#include <cstdio>
#include <vector>

#include "common/text.h"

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

std::string ServerPart(const std::string &url) {
  const size_t scheme = url.find("://");
  return url.substr(0, url.find('/', scheme == std::string::npos ? 0 : scheme + 3));
}

namespace {

// Leading "/.." steps of an id climb the root path by name, so the folders
// above the root are named whether or not the root is there.
void ClimbRoot(std::string *root, std::string *item) {
  while (item->compare(0, 3, "/..") == 0 && (item->size() == 3 || (*item)[3] == '/')) {
    const size_t slash = root->rfind('/');
    if (slash == std::string::npos || root->size() <= 1) return;
    root->erase(slash);
    item->erase(0, 3);
  }
}

}  // namespace

std::string BuildServerPath(const Settings &settings, const std::string &base, const char *id) {
  std::string item = id ? id : "";
  std::string root = Setting(settings, "root_path");
  ClimbRoot(&root, &item);
  std::string text = base + root;
  if (item.empty() || item[0] != '/') text += "/";
  text += item;
  const std::string type = Setting(settings, "type");
  if (type == "sftp" && Setting(settings, "sftp_root") == "false" && !text.empty() &&
      text[0] == '/')
    text.erase(0, 1);
  // On FTP the path is relative to the login folder, which is the top: the
  // login folder itself is the empty path (a command without an argument
  // names the current folder). "/" would name the machine's root on a
  // server that does not lock its users into their folder.
  if (type == "ftp" && !text.empty() && text[0] == '/') text.erase(0, 1);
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
  return path.find_first_of("*?[]{}~\\") != std::string::npos || (!path.empty() && path[0] == '-');
}

bool ListedFromWithin(const std::string &path) {
  return ReadAsPattern(path) || path.find(' ') != std::string::npos;
}

std::string CommandPathUrl(const Settings &settings, const std::string &path) {
  return Setting(settings, "url") + EscapeServerPath(!path.empty() && path[0] == '/' ? path : "/" + path);
}

namespace {

// How many "/.." steps above the root `id` is (0 for the root), or -1 for
// an item below the root.
int StepsAboveRoot(const std::string &id) {
  if (IsRootId(id)) return 0;
  int steps = 0;
  for (size_t at = 0; at < id.size(); at += 3, ++steps)
    if (id.compare(at, 3, "/..") != 0) return -1;
  return steps;
}

std::vector<std::string> RootNames(const Settings &settings) {
  return SplitNonEmpty(Setting(settings, "root_path"), "/");
}

}  // namespace

std::string FolderAbove(const std::string &id) {
  if (StepsAboveRoot(id) < 0) return ParentId(id);
  return (IsRootId(id) ? std::string() : id) + "/..";
}

bool HasFolderAbove(const Settings &settings, const std::string &id) {
  const int steps = StepsAboveRoot(id);
  return steps < 0 || steps < static_cast<int>(RootNames(settings).size());
}

bool NameInFolderAbove(const Settings &settings, const std::string &id, std::string *above,
                       std::string *name) {
  const int steps = StepsAboveRoot(id);
  if (steps < 0) {
    *above = ParentId(id);
    *name = LastName(id);
    return true;
  }
  const std::vector<std::string> names = RootNames(settings);
  if (steps >= static_cast<int>(names.size())) return false;
  *above = FolderAbove(id);
  *name = names[names.size() - 1 - steps];
  return true;
}

std::string LoginFolderId(const Settings &settings) {
  std::string id;
  for (size_t i = RootNames(settings).size(); i > 0; --i) id += "/..";
  return id.empty() ? "/" : id;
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
