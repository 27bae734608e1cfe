#pragma once
// QuillfernApplication: the application object of the program. It owns the
// single-instance channel, the splash and, from the start-up event on, the
// main window.
#include <QWidget>

#include <memory>

#include "app/instance_channel.h"
#include "core/app/kv_application.h"
#include "ui/widgets/splash.h"

class QuillfernApplication : public KvApplication {
  Q_OBJECT

 public:
  // Takes the per-user instance lock and shows the splash for a start without arguments.
  QuillfernApplication(int &argc, char **argv);
  ~QuillfernApplication() override;

  // The one-instance-per-user lock and the channel to the running instance.
  InstanceChannel &Channel() { return channel_; }

  Splash &GetSplash() { return splash_; }
  QWidget *GetWindow() const { return window_.get(); }
  // Destroys the main window (which saves its geometry and joins its threads).
  void ReleaseMainWindow();

 protected:
  // The start-up event creates the main window; a Hide event finishes the splash.
  bool event(QEvent *event) override;
  // An error report's links open as every link the program offers.
  void PrepareErrorBox(QMessageBox &box) override;

 private:
  void FailStart(const QString &reason);

  InstanceChannel channel_;  // first made, last gone: the lock spans the whole run
  std::shared_ptr<QWidget> window_;
  Splash splash_;
};
