#pragma once
// QuillfernApplication: the application object of the program. It owns the
// splash and, from the start-up event on, the main window.
#include <QWidget>

#include <memory>

#include "core/app/kv_application.h"
#include "ui/widgets/splash.h"

class QuillfernApplication : public KvApplication {
  Q_OBJECT

 public:
  // Shows the splash for a start without arguments.
  QuillfernApplication(int &argc, char **argv);
  ~QuillfernApplication() override;

  Splash &GetSplash() { return splash_; }
  QWidget *GetWindow() const { return window_.get(); }
  // Destroys the main window (which saves its geometry and joins its threads).
  void ReleaseMainWindow();

 protected:
  // The start-up event creates the main window; a Hide event finishes the splash.
  bool event(QEvent *event) override;

 private:
  void FailStart(const QString &reason);

  std::shared_ptr<QWidget> window_;
  Splash splash_;
};
