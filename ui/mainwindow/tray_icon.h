#pragma once
// The program's icon in the notification area. Its balloons also go out as a
// signal, since on desktops without a notification area (and in tests) Qt
// shows nothing.
#include <QSystemTrayIcon>

class TrayIcon : public QSystemTrayIcon {
  Q_OBJECT
 public:
  explicit TrayIcon(QObject *parent) : QSystemTrayIcon(parent) {}

  // showMessage, announced first through BalloonShown. GUI thread.
  void ShowBalloon(const QString &title, const QString &message, MessageIcon icon, int msecs) {
    emit BalloonShown(title, message);
    showMessage(title, message, icon, msecs);
  }

 signals:
  void BalloonShown(const QString &title, const QString &message);
};
