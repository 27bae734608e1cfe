#pragma once
// The dialogs the main window opens that belong to other parts of the
// program: adding a sync, configuring one, the update offer and the
// settings. Each is made here so the window does not depend on their
// libraries' headers.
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
