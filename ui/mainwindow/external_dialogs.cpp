/*
 * Creates the update and settings dialogs on the stack and runs them modally. The update dialog
 * still opens when View() fails; that failure only logs the release-notes error text.
 */
#include "ui/mainwindow/external_dialogs.h"

#include <QLabel>

#include "account/account_records.h"
#include "common/program_logger.h"
#include "common/write_log.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/settings/settings.h"
#include "ui/update/update_dialog.h"

void RunUpdateDialog(const VersionInfo &offer, QWidget *parent) {
  Update dialog(offer, parent);
  dialog.SetLogger(GetProgramLogger());
  if (!dialog.View())
    WriteLog(GetProgramLogger(), LOG_ERROR, "[QUILLFERN ] Release notes not shown : %s",
             dialog.NotesError()->text().toUtf8().constData());
  dialog.exec();
}

int RunSettingsDialog(KvCore *core, QWidget *parent) {
  Settings dialog(core, parent);
  return dialog.exec();
}
