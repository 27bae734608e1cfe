#pragma once
// Hands the main window the makers of the set-up dialogs (adding a sync and
// configuring one), which sit above it and include its header.
struct QuillfernSetup;

// Fills setup.makeAddSync and setup.makeSyncConf. Any thread; the dialogs
// themselves are made on the GUI thread when the window asks.
void AddSetupDialogs(QuillfernSetup &setup);
