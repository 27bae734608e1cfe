#pragma once
// Item ids of the local disks: POSIX paths as UTF-8 bytes, and the root id
// "\\?\" (the computer itself, whose entries are the mounted file systems).
#include <string>
#include <string_view>

#include "common/utf8_text.h"  // IsValidUtf8

// "\\?\": backslash, backslash, question mark, backslash.
constexpr const char kRootId[] = "\\\\?\\";

bool IsRootId(const char *id);
// An absolute path id ("/..."); relative paths would depend on the working folder.
bool IsPathId(const char *id);
// parent + "/" + name, without doubling a trailing "/"; below the root id the
// name (a mount point path) is the id itself.
std::string JoinId(const std::string &parent, const std::string &name);
// The folder part and the last component of a path id, trailing "/" ignored;
// "/" gives an empty parent and the name "/".
void SplitId(const std::string &id, std::string *parent, std::string *name);
// A name that stays inside its folder: not empty, not "." or "..", no "/" and
// no NUL. Names from other storages must pass this before anything is touched.
bool IsSafeName(const std::string &name);
