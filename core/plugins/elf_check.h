#pragma once
// A look at a library file before it is handed to the dynamic loader: the
// loader maps segments as the file's headers say and faults (SIGBUS) on a
// truncated file, so a damaged plug-in must be refused before dlopen.
#include <QString>

// True when `path` is a 64-bit little-endian ELF shared object for this
// machine whose program headers and loadable segments lie inside the file.
// Otherwise false with the reason in *why. Any thread.
bool IsLoadableLibraryFile(const QString &path, QString *why);
