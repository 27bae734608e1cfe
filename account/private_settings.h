#pragma once
// The settings files are their owner's alone: their folder 0700 and each file
// 0600 before its first write. QSettings replaces a file on every write and
// keeps the mode of the one it replaces, so the file stays private. GUI thread.
#include <QString>

// Makes the settings file's folder 0700 and the file 0600 (created empty
// when missing). False for a symbolic link in either place or a failure.
bool MakeSettingsFilePrivate(const QString &fileName);

// The same for the application's settings (QSettings()) and, when it lives
// in the user's settings, the device identity's store. False when one failed.
bool MakeSettingsPrivate();
