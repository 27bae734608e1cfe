#pragma once
// Start with the system: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/quillfern.desktop, that starts the program for
// the tray.
#include <QString>

QString AutostartFile();
// The Exec value that runs the program with "--tray": the path quoted and
// escaped by the desktop-entry rules, so any path runs as itself.
QString AutostartExecLine(const QString &program);
// Whether the session starts `program` now: the entry exists, runs it (its
// Exec line is the one WriteAutostartEntry writes) and is not switched off
// ("Hidden=true", "X-GNOME-Autostart-enabled=false").
bool AutostartEntryInEffect(const QString &program);
// Writes (replaces) the entry; false when it cannot be written.
bool WriteAutostartEntry(const QString &program);
// Removes the entry; true when none is left.
bool RemoveAutostartEntry();
