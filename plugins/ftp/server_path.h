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

// The server part of a URL: scheme and authority, without the path (from
// the first "/" after "://"), so "ftp://host/" and "ftp://host" are one.
std::string ServerPart(const std::string &url);

// base + root_path + "/" (unless id starts with "/") + id; the leading "/" is
// dropped on SFTP in home mode and on FTP, so the path is relative to the
// folder the server starts in (on FTP the login folder, the top of every
// address, is the empty path). Each leading "/.." of the id takes the root
// path's last name away while it has one: "/.." is the root's parent folder
// by name, there or not.
std::string BuildServerPath(const Settings &settings, const std::string &base, const char *id);

// Letters, digits, "-", ".", "/" and "_" stay; every other byte becomes %XX.
std::string EscapeServerPath(const std::string &text);

// The path that commands name (BuildServerPath with an empty base).
std::string CommandPath(const Settings &settings, const std::string &id);

// The URL of an item: the settings url and the escaped rest of its path.
std::string ItemUrl(const Settings &settings, const std::string &id);

// Whether a server that takes LIST's argument as a pattern or as options
// would read `path` (a command path) as such: it holds "*", "?", "[", "]",
// "{", "}", "~" or "\" (which quotes the next character there: "a\b" is
// read as "ab"), or begins with "-". Such a folder is listed from within.
bool ReadAsPattern(const std::string &path);

// Whether a LIST of the folder `path` (a command path) is sent from within
// the folder: where the server could read its argument as a pattern or
// options, or hand it to "ls", which takes a blank to part two folders.
bool ListedFromWithin(const std::string &path);

// The URL of a command path as libcurl names it whole (without changing
// folder): the settings url, "/" and the escaped path.
std::string CommandPathUrl(const Settings &settings, const std::string &path);

// parent + "/" + name as an id ("" or "/" parent gives "/name").
std::string ChildId(const std::string &parent, const std::string &name);

// The part of an id before its last "/" ("" when it has none) and after it.
std::string ParentId(const std::string &id);
std::string LastName(const std::string &id);

// The folder above `id`: its parent; above the root, "/.." and further
// "/.." steps (the root path's folders by name, up to the login folder).
std::string FolderAbove(const std::string &id);
// Whether there is a folder above `id` to look at: below the root always,
// above it up to the login folder, the top: nothing above that is listed.
bool HasFolderAbove(const Settings &settings, const std::string &id);
// The folder above `id` and the name that `id` has in it (for the root and
// the folders above it, the root path's names): false for the folder the
// server starts in and those above it, which no listing names.
bool NameInFolderAbove(const Settings &settings, const std::string &id, std::string *above,
                       std::string *name);

// The id of the folder the server signs in to, the top of every address:
// the root ("/") or a "/.." step for each name of the root path.
std::string LoginFolderId(const Settings &settings);

// True for the root ids "" and "/".
inline bool IsRootId(const std::string &id) { return id.empty() || id == "/"; }

// One key for each folder, the root's two ids included ("/").
inline std::string FolderKey(const std::string &folder) { return IsRootId(folder) ? "/" : folder; }

}  // namespace ftp
