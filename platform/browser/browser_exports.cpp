// The browser library's exports.
#include <QApplication>
#include <QMessageBox>

#include "common/write_log.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_choice.h"
#include "platform/browser/browser_log.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/headless_browser.h"
#include "platform/browser/webengine_browser.h"
#include "platform/browser/webengine_sandbox.h"

namespace {

// A window that cannot open is told to the user in a box on the GUI thread,
// without waiting for it (the caller may be any thread).
void ReportNoWindow(const QString &reason) {
  QCoreApplication *app = QCoreApplication::instance();
  QMetaObject::invokeMethod(app, [reason] {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QCoreApplication::translate("WebEngine", "A web page window could not be opened."),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setInformativeText(reason);
    box.exec();
  }, Qt::QueuedConnection);
}

IBrowser_V2 *MakeBrowser(IAuthCallback_V2 *callback) {
  if (ChosenBrowserVariant() == BrowserVariant::Headless) return new HeadlessBrowser();
  if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
    // No window can be shown: the window counts as closed at once, so a
    // sign-in ends instead of waiting for ever.
    WriteLog(BrowserLog(), LOG_ERROR,
             "[QUILLFERN ] Browser: no application object for a window; choose the headless "
             "browser (QF_BROWSER=headless) to run without one");
    return new HeadlessBrowser(true);
  }
  const QString problem = WebEngineStartProblem();
  if (!problem.isEmpty()) {
    // The window would end the whole program: it counts as closed at once.
    WriteLog(BrowserLog(), LOG_ERROR, "[QUILLFERN ] Browser: no window : %s", problem.toUtf8().constData());
    ReportNoWindow(problem);
    return new HeadlessBrowser(true);
  }
  const int parent = callback ? callback->GetParentWindow() : 0;
  const int flags = callback ? callback->GetBrowserFlags() : 0;
  return new WebEngineBrowser(parent, flags);
}

}  // namespace

QF_BROWSER_EXPORT int Browser_Init(int) {
  try {
    RegisterAccountScheme();
    WriteLog(BrowserLog(), LOG_MESSAGE, "[QUILLFERN ] Browser: %s",
             BrowserVariantName(ChosenBrowserVariant()));
  } catch (...) {
  }
  return 0;
}

QF_BROWSER_EXPORT void Browser_BindLogger(ILogger *logger) { SetBrowserLog(logger); }

QF_BROWSER_EXPORT int GetBrowser(IAuthCallback_V2 *callback, IBrowser_V2 **out) {
  if (!out) return 1;
  try {
    *out = MakeBrowser(callback);
    return 0;
  } catch (...) {
    *out = nullptr;
    return 1;
  }
}
