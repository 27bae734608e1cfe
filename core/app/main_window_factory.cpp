#include "core/app/main_window_factory.h"

#include "common/program_logger.h"
#include "core/app/persist_state.h"
#include "ui/mainwindow/quillfern.h"

std::shared_ptr<QWidget> CreateMainWindow(const std::string &apiServer) {
  QuillfernSetup setup;
  setup.log = GetProgramLogger();
  // The authorisation library is not part of the build yet: runs whose
  // storage must sign in again get no new sign-in (setup.getOAuth1/2 stay null).
  auto window = std::make_shared<PersistState<Quillfern>>(apiServer, nullptr, setup);
  window->RestoreState();
  return window;
}

void ShowMainWindowOnStart(QWidget *window, bool tray) {
  if (auto *main = qobject_cast<Quillfern *>(window)) main->ShowOnStart(tray);
}
