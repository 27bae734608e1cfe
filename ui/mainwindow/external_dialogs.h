#pragma once
// The dialogs the main window opens that belong to other parts of the
// program: adding a sync, configuring one, the update offer and the
// settings. Where a dialog is not part of the program (yet), the window
// gets none and its command does nothing: the update dialog.
#include <memory>

class KvCore;
class QDialog;
class Quillfern;
class QWidget;
struct VersionInfo;
struct _SYNCOBJ;

// A new add-sync dialog with the window as parent, not shown; null when none.
QDialog *MakeAddSyncDialog(Quillfern *window);
// A new configuration dialog of the profile, not shown; null when none.
QDialog *MakeSyncConfDialog(const std::shared_ptr<_SYNCOBJ> &profile, Quillfern *window);
// Runs the update dialog of an offer modally.
void RunUpdateDialog(const VersionInfo &offer, QWidget *parent);
// Runs the settings dialog modally: 1 when it was accepted.
int RunSettingsDialog(KvCore *core, QWidget *parent);
