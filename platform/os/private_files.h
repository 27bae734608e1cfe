#pragma once
// The program's own folders and files are its owner's alone: folders 0700,
// files 0600 from the moment they exist. None of these follows a symbolic
// link at the name it is given, so a planted link never makes the program
// write somewhere else. Paths are bytes (QFile::encodeName). Any thread.
#include <string>

// True when `path` itself is a symbolic link (dangling or not).
bool IsSymbolicLink(const std::string &path);

// Makes the folder and its missing parents (new ones 0700) and gives the
// folder itself mode 0700. False when it cannot be made, is a symbolic link
// or is not a folder.
bool MakePrivateFolder(const std::string &path);

// Creates the file empty with mode 0600 when it is missing, or gives the
// existing one mode 0600. False for a symbolic link, a name that is not a
// regular file, or a failure.
bool MakePrivateFile(const std::string &path);

// Gives an existing regular file mode 0600; a missing name is left missing.
// False for a symbolic link, another kind of file or a failure.
bool TightenPrivateFile(const std::string &path);

// Copies `from` to `to` as a new file of mode 0600, written under a
// temporary name beside `to` and renamed over it, so whatever stood at `to`
// (a link too) is replaced, never written through. `from` is not read
// through a link. False, with `to` untouched, on any failure.
bool CopyPrivateFile(const std::string &from, const std::string &to);
