#include "core/app/main_window_factory.h"

// SEAM: the main window (Quillfern, built in ui/mainwindow) is not part of
// this build yet. Once it is, these two functions become
//   auto window = std::make_shared<PersistState<Quillfern>>(apiServer.c_str(), nullptr);
//   window->RestoreState();
// and static_cast<Quillfern *>(window)->ShowOnStart(tray); until then the
// program runs without a window (the splash is finished at once).

std::shared_ptr<QWidget> CreateMainWindow(const std::string &) { return nullptr; }

void ShowMainWindowOnStart(QWidget *, bool) {}
