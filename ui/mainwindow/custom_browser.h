#pragma once
// CustomBrowser: one web page in a window of the browser layer, shown without
// blocking the GUI thread: ShowBrowserAsync waits for the window on a thread
// of its own and deletes the object (on the GUI thread) once it is closed.
#include <QObject>
#include <QString>

#include <memory>

#include "contract/auth.h"
#include "platform/browser/browser.h"

class CustomBrowser : public QObject, public IAuthCallback_V2 {
  Q_OBJECT
 public:
  // Makes the browser object with `getBrowser` (the browser layer's
  // GetBrowser; null: no window), sizes it 800 x 600, loads `url` and shows
  // it; an address that is not http or https gets no window. `parent` is the
  // main window. GUI thread.
  CustomBrowser(const QString &url, QObject *parent, PFN_GetBrowser getBrowser);
  // Closes the window (a thread waiting for it returns) and lets the object go.
  ~CustomBrowser() override;

  void OnAuthResult(int) override {}
  int GetParentWindow() override;
  int GetBrowserFlags() override { return 35; }

  std::shared_ptr<IBrowser_V2> Browser() const { return browser; }

 private:
  std::shared_ptr<IBrowser_V2> browser;
};

// Takes `page` over: a detached thread waits until its window is closed,
// then the GUI thread deletes the object. GUI thread.
void ShowBrowserAsync(CustomBrowser *page);
