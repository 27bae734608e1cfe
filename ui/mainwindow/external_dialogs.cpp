#include "ui/mainwindow/external_dialogs.h"

#include "account/account_records.h"
#include "common/program_logger.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/settings/settings.h"
#include "ui/update/update_dialog.h"

void RunUpdateDialog(const VersionInfo &offer, QWidget *parent) {
  Update dialog(offer, parent);
  dialog.SetLogger(GetProgramLogger());
  dialog.exec();
}

int RunSettingsDialog(KvCore *core, QWidget *parent) {
  Settings dialog(core, parent);
  return dialog.exec();
}
