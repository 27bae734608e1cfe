// The tray icon with its menu and the window's balloons.
#include <QApplication>
#include <QMenu>
#include <QSettings>

#include "core/events/posted_events.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/mainwindow/tray_icon.h"

// CreateTray can run again. The old icon is disconnected and deleted first, so only one icon shows
// and its activation no longer reaches OnTrayActivated.
void Quillfern::CreateTray() {
  if (tray) {
    disconnect(tray, &QSystemTrayIcon::activated, this, &Quillfern::OnTrayActivated);
    delete tray.data();
  }
  // The menu of the replaced icon goes with its actions, so a language
  // change never leaves a second menu behind.
  delete trayMenu;
  trayMenu = new QMenu(this);
  QAction *open = trayMenu->addAction(QApplication::tr("&Open"));
  QAction *checkUpdate = trayMenu->addAction(QApplication::tr("&Check update"));
  QAction *logout = trayMenu->addAction(QApplication::tr("Logou&t"));
  QAction *quit = trayMenu->addAction(QApplication::tr("&Quit"));
  // The separator sets Quit apart from the other three entries.
  trayMenu->insertSeparator(quit);
  connect(open, &QAction::triggered, this, &Quillfern::ActivateFromTray);
  connect(checkUpdate, &QAction::triggered, this, &Quillfern::OnCheckUpdate);
  connect(logout, &QAction::triggered, this, &Quillfern::OnLogout);
  connect(quit, &QAction::triggered, this, &Quillfern::OnQuit);

  tray = new TrayIcon(this);
  // The icon does not own its context menu; trayMenu is a child of the window, which is why it is
  // deleted explicitly above.
  tray->setContextMenu(trayMenu);
  tray->setToolTip(QApplication::tr("Quillfern"));
  tray->setIcon(QIcon(QPixmap(QStringLiteral(":/quillfern/Resources/QuillfernIcon.png"))));
  tray->setVisible(true);
  connect(tray, &QSystemTrayIcon::activated, this, &Quillfern::OnTrayActivated);
  connect(tray, &QSystemTrayIcon::messageClicked, this, &Quillfern::messageClicked);
}

// Only a plain click shows the window, and it is posted as an event rather than called directly;
// other reasons, such as Context or DoubleClick, are ignored here.
void Quillfern::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger) PostKvEvent<KvShowEvent>(this, true);
}

void Quillfern::ShowTrayMessage(const QString &title, const QString &message,
                                QSystemTrayIcon::MessageIcon icon, int msecs) {
  if (!tray) return;
  QSettings settings;
  settings.beginGroup(QStringLiteral("settings"));
  // A missing "notify" value counts as on, matching the default Settings::Load shows, so balloons
  // go out unless the user turned them off.
  if (!settings.value(QStringLiteral("notify"), true).toBool()) return;
  tray->ShowBalloon(title, message, icon, msecs);
}
