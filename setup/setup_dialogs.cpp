/*
 * Sets the two maker callbacks the main window calls to get a new add-sync dialog, or a
 * configuration dialog for a profile, each parented to the window.
 */
#include "setup/setup_dialogs.h"

#include "setup/add_sync.h"
#include "setup/sync_conf.h"
#include "ui/mainwindow/quillfern.h"

void AddSetupDialogs(QuillfernSetup &setup) {
  setup.makeAddSync = [](Quillfern *window) -> QDialog * { return new AddSyncV2(window); };
  setup.makeSyncConf = [](const std::shared_ptr<_SYNCOBJ> &profile, Quillfern *window) -> QDialog * {
    return new SyncConf(profile, window);
  };
}
