#pragma once
// Lantry item ids are service paths with every component escaped and
// preceded by "/": "/Photos/My Trip" is "/Photos/My%20Trip"; the root is "/".
// Ids go into URL paths as they are, so an id that could change what a URL
// addresses is refused before any request. All pure and thread-safe.
#include <string>

// The id of a service path ("/a b/c%d" -> "/a%20b/c%25d"); "" for a path
// with no non-empty component (the root's own metadata).
std::string LantryIdFromPath(const std::string &path);
// The last non-empty component of a service path, unescaped; "" for the root.
std::string LantryNameFromPath(const std::string &path);

// True for an id that begins with "/" and holds no "?", "#", blank, control
// byte, "%" without two hex digits after it, and no "." or ".." component.
bool IsSafeLantryId(const std::string &id);

// The service path of an id (escapes undone).
std::string LantryPathOfId(const std::string &id);

// "to_path" of a rename: the id's path with its last component replaced by
// name ("/A%20B/old.txt", "new.txt" -> "/A B/new.txt").
std::string LantryRenamedPath(const std::string &id, const std::string &name);

// A path under a folder id joined as the service takes it: the folder's path,
// "/" and the name, with nothing normalised (the root gives "//name").
std::string LantryChildPath(const std::string &folderId, const std::string &name);

// libcurl's escaping of one text (letters, digits, "-", ".", "_", "~" kept).
std::string LantryEscape(const std::string &text);
