#pragma once
// Server paths and URLs of items. Ids are "/" and the path below the URL's
// root path, in the server's character set; "" and "/" both name the root.
#include <string>

#include "plugins/ftp/settings.h"

namespace ftp {

// Stores the server URL: url, ssl ("true" for ftps://, which becomes ftp://),
// type ("ftp" or "sftp"; other schemes leave it), and root_path (the path
// after the authority without a trailing "/", or "").
void SetServerUrl(Settings &settings, const std::string &value);

// base + root_path + "/" (unless id starts with "/") + id; the leading "/" is
// dropped on SFTP in home mode and on FTP when more than "/" remains, so the
// path is relative to the folder the server starts in.
std::string BuildServerPath(const Settings &settings, const std::string &base, const char *id);

// Letters, digits, "-", ".", "/" and "_" stay; every other byte becomes %XX.
std::string EscapeServerPath(const std::string &text);

// The path that commands name (BuildServerPath with an empty base).
std::string CommandPath(const Settings &settings, const std::string &id);

// The URL of an item: the settings url and the escaped rest of its path.
std::string ItemUrl(const Settings &settings, const std::string &id);

// Whether a server that takes LIST's argument as a pattern or as options
// would read `path` (a command path) as such: it holds "*", "?", "[", "]",
// "{", "}" or "~", or begins with "-". Such a folder is listed from within.
bool ReadAsPattern(const std::string &path);

// parent + "/" + name as an id ("" or "/" parent gives "/name").
std::string ChildId(const std::string &parent, const std::string &name);

// The part of an id before its last "/" ("" when it has none) and after it.
std::string ParentId(const std::string &id);
std::string LastName(const std::string &id);

// True for the root ids "" and "/".
inline bool IsRootId(const std::string &id) { return id.empty() || id == "/"; }

// One key for each folder, the root's two ids included ("/").
inline std::string FolderKey(const std::string &folder) { return IsRootId(folder) ? "/" : folder; }

}  // namespace ftp
