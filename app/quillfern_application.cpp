/*
 * The application object owns the single-instance channel, the splash and the main window. A
 * posted init event creates the window through the factory. On failure it logs the reason, shows
 * it in a message box and quits. In every case it then dismisses the splash, and a Hide event
 * dismisses the splash as well.
 */
#include "app/quillfern_application.h"

#include <QMessageBox>
#include <QPixmap>

#include "common/aerror.h"
#include "common/program_logger.h"
#include "common/write_log.h"

#include "core/app/app_paths.h"
#include "app/main_window_factory.h"
#include "core/events/posted_events.h"
#include "ui/widgets/offered_link.h"

QuillfernApplication::QuillfernApplication(int &argc, char **argv)
    : KvApplication(argc, argv), channel_(InstanceName()) {
  // The splash appears only when there are no arguments at all, so "--tray" and every other
  // argument start without it.
  if (argc != 1) return;
  InitShellResources();
  splash_.SetPixmap(QPixmap(":/quillfern/Resources/quillfern_splash.png"));
  splash_.show();
}

QuillfernApplication::~QuillfernApplication() { ReleaseMainWindow(); }

void QuillfernApplication::ReleaseMainWindow() {
  // The application's main-window pointer is cleared before the window is destroyed, so it never
  // points at a freed widget.
  if (window_ && GetMainWindow() == window_.get()) SetMainWindow(nullptr);
  window_.reset();
}

void QuillfernApplication::PrepareErrorBox(QMessageBox &box) { RouteLinks(&box); }

void QuillfernApplication::FailStart(const QString &reason) {
  // Without its window the program can do nothing: say so and end.
  WriteLog(GetProgramLogger(), LOG_CRITICAL, "[QUILLFERN ] The main window could not be made: %s",
           reason.toUtf8().constData());
  splash_.Finish();
  // The reason is escaped because the message box may render its text as rich text.
  QMessageBox::critical(nullptr, tr("Quillfern"), tr("Quillfern could not start: %1").arg(reason.toHtmlEscaped()),
                        QMessageBox::Ok);
  quit();
}

bool QuillfernApplication::event(QEvent *event) {
  if (QfInitEvent::Is(event)) {
    const _QFINIT &init = static_cast<QfInitEvent *>(event)->payload;
    // A repeated init event replaces any window made before it.
    ReleaseMainWindow();
    try {
      window_ = CreateMainWindow(init.apiserver);
    } catch (const QString &text) {
      FailStart(text);
    } catch (AERROR error) {
      FailStart(QString::fromLatin1(ErrorCodeName(error)));
    } catch (...) {
      FailStart(QString());
    }
    if (window_) {
      if (splash_.isVisible()) splash_.ShowMessage(tr("Check updates"));
      ShowMainWindowOnStart(window_.get(), init.tray);
    }
    // Nothing else would ever dismiss the splash: the window is up (or waits
    // hidden for the sign-in) from here on.
    splash_.Finish();
  } else if (event->type() == QEvent::Hide) {
    splash_.Finish();
  }
  return KvApplication::event(event);
}
