#pragma once
// The start-up event's main window: PersistState<Quillfern> made with the
// account server's base URL, its geometry restored, then shown (or not, for
// "--tray") by Quillfern::ShowOnStart.
#include <QWidget>

#include <memory>
#include <string>

// The window, or null when none could be made.
std::shared_ptr<QWidget> CreateMainWindow(const std::string &apiServer);
void ShowMainWindowOnStart(QWidget *window, bool tray);
