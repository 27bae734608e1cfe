#include "ui/mainwindow/external_dialogs.h"

#include "account/account_records.h"
#include "ui/settings/settings.h"

QDialog *MakeAddSyncDialog(Quillfern *) { return nullptr; }

QDialog *MakeSyncConfDialog(const std::shared_ptr<_SYNCOBJ> &, Quillfern *) { return nullptr; }

void RunUpdateDialog(const VersionInfo &, QWidget *) {}

int RunSettingsDialog(KvCore *core, QWidget *parent) {
  Settings dialog(core, parent);
  return dialog.exec();
}
