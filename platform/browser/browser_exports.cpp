// The browser library's exports.
#include <QApplication>

#include "common/write_log.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_choice.h"
#include "platform/browser/browser_log.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/headless_browser.h"
#include "platform/browser/webengine_browser.h"

namespace {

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
