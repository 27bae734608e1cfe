#include "ui/update/system_browser_scheme_handler.h"

#include <QApplication>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <mutex>

#include "ui/widgets/offered_link.h"

SystemBrowserSchemeHandler::SystemBrowserSchemeHandler(const QString &scheme, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), scheme_(scheme) {}

void SystemBrowserSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  if (!job) return;
  QUrl url = job->requestUrl();
  url.setScheme(scheme_);
  // Nothing loads: the view stays where it was.
  job->fail(QWebEngineUrlRequestJob::NoError);
  // Opened once the engine's call has returned: the box shown when nothing
  // opens the page runs an event loop of its own.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [url] { OpenOfferedLink(QApplication::activeWindow(), url); },
      Qt::QueuedConnection);
}

void RegisterSystemBrowserSchemes() {
  static std::once_flag once;
  std::call_once(once, [] {
    const struct {
      const char *name;
      int port;
    } schemes[] = {{"kvhttp", 80}, {"kvhttps", 443}};
    for (const auto &s : schemes) {
      QWebEngineUrlScheme scheme(s.name);
      scheme.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
      scheme.setDefaultPort(s.port);
      QWebEngineUrlScheme::registerScheme(scheme);
    }
  });
}

namespace {
// Before the program makes its application object and Qt WebEngine starts.
const bool registeredAtLoad = (RegisterSystemBrowserSchemes(), true);
}  // namespace
