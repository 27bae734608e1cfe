#pragma once
// SystemBrowserSchemeHandler: pages inside the program's web views link with
// the custom schemes "kvhttp" and "kvhttps" to have a link opened in the
// user's own browser instead of the view. The handler of such a scheme ends
// the request without loading anything (the view stays on its page) and
// opens the same address with the ordinary scheme in the system browser
// (shown in a box to copy when none opens it). Only http and https addresses
// ever leave the program.
#include <QString>
#include <QWebEngineUrlSchemeHandler>

class SystemBrowserSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // `scheme` replaces the custom one ("http" or "https"); the handler is a
  // Qt child of `parent`.
  SystemBrowserSchemeHandler(const QString &scheme, QObject *parent);
  // Called by the web engine on the GUI thread for every request of the
  // scheme the handler is installed for.
  void requestStarted(QWebEngineUrlRequestJob *job) override;

 private:
  QString scheme_;
};

// The custom schemes, registered with Qt WebEngine before it starts (when
// this library is loaded); safe to call again.
void RegisterSystemBrowserSchemes();
