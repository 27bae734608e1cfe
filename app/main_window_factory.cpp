/*
 * Builds the window setup from the library accessors and the setup dialogs, creates the
 * geometry-keeping main window from that setup, restores its geometry, and shows it on start.
 */
#include "app/main_window_factory.h"

#include "common/write_log.h"
#include "common/program_logger.h"
#include "app/persist_state.h"
#include "oauth2/oauth2_exports.h"
#include "platform/browser/browser.h"
#include "platform/push/push.h"
#include "setup/setup_dialogs.h"
#include "ui/mainwindow/quillfern.h"

QuillfernSetup ProgramWindowSetup() {
  QuillfernSetup setup;
  setup.getOAuth1 = &GetOAuth1;
  setup.getOAuth2 = &GetOAuth2;
  setup.getKvAuth = &GetKvAuth;
  setup.getBrowser = &GetBrowser;
  setup.getPush = &GetPush;
  AddSetupDialogs(setup);
  return setup;
}

std::shared_ptr<QWidget> CreateMainWindow(const std::string &apiServer) {
  try {
    // A QString or any other exception thrown during construction or RestoreState is logged at
    // critical level and turned into a null result.
    auto window =
        std::make_shared<PersistState<Quillfern>>(apiServer, nullptr, ProgramWindowSetup());
    window->RestoreState();
    return window;
  } catch (const QString &error) {
    WriteLog(GetProgramLogger(), LOG_CRITICAL, "[QUILLFERN ] %s", error.toUtf8().constData());
  } catch (...) {
    WriteLog(GetProgramLogger(), LOG_CRITICAL, "[QUILLFERN ] The main window could not be made");
  }
  return nullptr;
}

void ShowMainWindowOnStart(QWidget *window, bool tray) {
  // A null window, or one that is not a Quillfern, is left as it is.
  if (auto *main = dynamic_cast<Quillfern *>(window)) main->ShowOnStart(tray);
}
