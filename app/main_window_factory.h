#pragma once
// The start-up event's main window: PersistState<Quillfern> made with the
// account server's base URL, its geometry restored, then shown (or not, for
// "--tray") by Quillfern::ShowOnStart.
#include <QWidget>

#include <memory>
#include <string>

struct QuillfernSetup;

// What the program hands its window: the authorisation library's sign-in
// makers, the browser layer's GetBrowser and the push layer's GetPush.
QuillfernSetup ProgramWindowSetup();
// The window; throws what its constructor throws (a QString text or an AERROR).
std::shared_ptr<QWidget> CreateMainWindow(const std::string &apiServer);
void ShowMainWindowOnStart(QWidget *window, bool tray);
