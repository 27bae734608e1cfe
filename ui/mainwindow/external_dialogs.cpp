#include "ui/mainwindow/external_dialogs.h"

#include "account/account_records.h"
#include "common/program_logger.h"
#include "setup/add_sync.h"
#include "setup/sync_conf.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/settings/settings.h"
#include "ui/update/update_dialog.h"

QDialog *MakeAddSyncDialog(Quillfern *window) {
  return new AddSyncV2(window);
}

QDialog *MakeSyncConfDialog(const std::shared_ptr<_SYNCOBJ> &profile, Quillfern *window) {
  return new SyncConf(profile, window);
}

void RunUpdateDialog(const VersionInfo &offer, QWidget *parent) {
  Update dialog(offer, parent);
  dialog.SetLogger(GetProgramLogger());
  dialog.exec();
}

int RunSettingsDialog(KvCore *core, QWidget *parent) {
  Settings dialog(core, parent);
  return dialog.exec();
}
