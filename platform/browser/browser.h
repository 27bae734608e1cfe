#pragma once
// The browser layer: a window that shows web pages, and a way to hand a URL to
// the user's own web browser. The authorisation library and the program's web
// page window use it through the three exports below and the browser object.
// The slot order of IBrowser_V2 is a binary contract.
//
// Two variants, chosen per object by GetBrowser (see browser_choice.h):
// - "webengine": a Qt WebEngine window on the GUI thread; every operation is
//   handed to that thread, so any thread may call them.
// - "headless": no window at all. Each page is fetched with real HTTP requests
//   that follow redirects, as a browser would; the scripted user closes the
//   window once nothing is left to load while someone waits in RunUntil. Every
//   sign-in flow thereby runs end to end without a display.
// Both variants send a redirect to the account's own URL scheme (kAccountScheme)
// to the redirect listener on 127.0.0.1 (see account_scheme.h).
#include "contract/auth.h"
#include "contract/ilogger.h"

class IBrowser_V2 {
 public:
  // Destroys the object; its window goes too. Any thread, once.
  virtual void Release() = 0;
  // A window parameter: "width", "height" (pixels as decimal text), "title";
  // other names are ignored. Any thread.
  virtual void SetParam(const char *name, const char *value) = 0;
  // The page the window shows. Any thread.
  virtual void LoadUrl(const char *url) = 0;
  // Blocks until the window is closed or done(context) returns true (a null
  // done waits for the close). Any thread; done is evaluated on the caller's
  // thread every few milliseconds.
  virtual void RunUntil(bool (*done)(void *), void *context) = 0;
  // Opens an http or https URL in the user's own web browser; other schemes
  // are refused (logged). Any thread.
  virtual void OpenExternal(const char *url) = 0;
  virtual void Reserved6() = 0;  // unused slots, kept for the slot order
  virtual void Reserved7() = 0;
  // Shows the window. Any thread.
  virtual void Show() = 0;
  // Closes the window; a thread blocked in RunUntil returns. Any thread.
  virtual void Close() = 0;

 protected:
  ~IBrowser_V2() = default;
};

#define QF_BROWSER_EXPORT extern "C" __attribute__((visibility("default")))

// Start-up: makes sure the account scheme is registered (it normally is from
// the moment the library is loaded) and logs the variant in use. 0.
QF_BROWSER_EXPORT int Browser_Init(int reserved);
// The logger of the library's lines; null stops logging. Bound before any
// browser object exists and unbound after the last is gone.
QF_BROWSER_EXPORT void Browser_BindLogger(ILogger *logger);
// *out = a new browser object (always set). The callback, when not null, is
// asked for the parent window and the window style (GetBrowserFlags):
//   0x100 the window is modal (to its parent, or to the application)
//   0x080 the window stays on top of others
// other bits have no effect here. 0, or 1 when nothing could be made.
QF_BROWSER_EXPORT int GetBrowser(IAuthCallback_V2 *callback, IBrowser_V2 **out);

typedef int (*PFN_GetBrowser)(IAuthCallback_V2 *callback, IBrowser_V2 **out);
