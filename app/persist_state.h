#pragma once
// PersistState<Window>: the window class as the application creates it. The
// geometry is restored from the settings on request right after construction
// and saved when the window is destroyed. Group: the window's object name
// (its class name when it has none).
#include <QMainWindow>
#include <QPoint>
#include <QSettings>
#include <QSize>

#include <utility>

template <typename Window>
class PersistState : public Window {
 public:
  template <typename... Args>
  explicit PersistState(Args &&...args) : Window(std::forward<Args>(args)...) {}
  ~PersistState() override { SaveState(); }

  // A maximized window comes back maximized over its stored normal geometry.
  void RestoreState() {
    QSettings settings;
    settings.beginGroup(Group());
    // The geometry bytes hold the normal geometry and the state; "pos" and
    // "size" stand in when they cannot be read.
    if (!this->restoreGeometry(settings.value("geometry").toByteArray())) {
      if (settings.contains("pos")) this->move(settings.value("pos").toPoint());
      if (settings.contains("size")) this->resize(settings.value("size").toSize());
    }
    if (auto *main = qobject_cast<QMainWindow *>(this))
      if (settings.contains("savestate")) main->restoreState(settings.value("savestate").toByteArray());
    if (settings.value("maximized", false).toBool())
      this->setWindowState(this->windowState() | Qt::WindowMaximized);
  }

  // "pos" and "size" keep the normal geometry: they are written only when the
  // window is not maximized.
  void SaveState() {
    QSettings settings;
    settings.beginGroup(Group());
    settings.setValue("geometry", this->saveGeometry());
    if (auto *main = qobject_cast<QMainWindow *>(this)) settings.setValue("savestate", main->saveState());
    const bool maximized = this->isMaximized();
    settings.setValue("maximized", maximized);
    if (!maximized) {
      settings.setValue("pos", this->pos());
      settings.setValue("size", this->size());
    }
  }

 private:
  QString Group() const {
    const QString name = this->objectName();
    return name.isEmpty() ? QString::fromLatin1(this->metaObject()->className()) : name;
  }
};
