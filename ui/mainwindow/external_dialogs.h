#pragma once
// The dialogs of other libraries the main window runs: the update offer and
// the settings. Each is made here so the window does not depend on their
// headers. (The set-up dialogs sit above the window: the program hands their
// makers over in QuillfernSetup.)

class KvCore;
class QWidget;
struct VersionInfo;
// Runs the update dialog of an offer modally.
void RunUpdateDialog(const VersionInfo &offer, QWidget *parent);
// Runs the settings dialog modally: 1 when it was accepted.
int RunSettingsDialog(KvCore *core, QWidget *parent);
