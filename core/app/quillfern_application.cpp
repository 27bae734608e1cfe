/*
 * Starts the program with a splash, then builds the main window when the start-up event arrives.
 * The splash closes when no window could be made or when a Hide event reaches the application.
 */
#include "core/app/quillfern_application.h"

#include <QPixmap>

#include "core/app/app_paths.h"
#include "core/app/main_window_factory.h"
#include "core/events/posted_events.h"

QuillfernApplication::QuillfernApplication(int &argc, char **argv) : KvApplication(argc, argv) {
  // argc counts the program itself, so any argument (such as "--tray") skips both the resources
  // and the splash.
  if (argc != 1) return;
  InitShellResources();
  splash_.SetPixmap(QPixmap(":/quillfern/Resources/quillfern_splash.png"));
  splash_.show();
}

QuillfernApplication::~QuillfernApplication() { ReleaseMainWindow(); }

void QuillfernApplication::ReleaseMainWindow() {
  // The registration is cleared only when it points at this window, so another registered window
  // stays.
  if (window_ && GetMainWindow() == window_.get()) SetMainWindow(nullptr);
  window_.reset();
}

bool QuillfernApplication::event(QEvent *event) {
  if (QfInitEvent::Is(event)) {
    const _QFINIT &init = static_cast<QfInitEvent *>(event)->payload;
    // The old window goes first, so a repeated start-up event replaces it.
    ReleaseMainWindow();
    window_ = CreateMainWindow(init.apiserver);
    if (splash_.isVisible()) splash_.ShowMessage(tr("Check updates"));
    if (window_)
      ShowMainWindowOnStart(window_.get(), init.tray);
    else
      splash_.Finish();
  } else if (event->type() == QEvent::Hide) {
    splash_.Finish();
  }
  return KvApplication::event(event);
}
