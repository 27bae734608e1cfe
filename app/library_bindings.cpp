/*
 * Hands one logger to the browser, authorisation and push libraries, and starts the browser
 * library with argument 0.
 */
#include "app/library_bindings.h"

#include "oauth2/oauth2_exports.h"
#include "platform/browser/browser.h"
#include "platform/push/push.h"

void BindLibraryLoggers(ILogger *log) {
  Browser_BindLogger(log);
  OAuth2_BindLogger(log);
  Push_BindLogger(log);
}

void InitBrowserLibrary() { Browser_Init(0); }
