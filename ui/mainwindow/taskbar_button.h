#pragma once
// The window's taskbar button: an overlay icon marks that runs go on. Linux
// desktops have no such button, so this keeps the state (the bound window and
// the overlay) without drawing anything; the window and the tests read it.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

class TaskbarButton : public QObject {
  Q_OBJECT
 public:
  explicit TaskbarButton(QObject *parent = nullptr) : QObject(parent) {}

  // The native window the button belongs to (may be null). GUI thread.
  void SetWindow(QWindow *window) { window_ = window; }
  QWindow *Window() const { return window_; }

  // `name` is the resource path of the icon, kept so it can be read back.
  void SetOverlayIcon(const QString &name) {
    overlayName_ = name;
    overlay_ = QIcon(name);
  }
  void ClearOverlayIcon() {
    overlayName_.clear();
    overlay_ = QIcon();
  }
  QIcon OverlayIcon() const { return overlay_; }
  QString OverlayName() const { return overlayName_; }

 private:
  QPointer<QWindow> window_;
  QIcon overlay_;
  QString overlayName_;
};
