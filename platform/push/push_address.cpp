/*
 * Works out the push service URL from the application's settings. An explicit "PushServer" takes
 * precedence and must itself be a ws or wss URL; otherwise "APIServer" is converted. A PushServer
 * that is present but unusable yields an invalid URL, with no fallback to APIServer.
 */
#include "platform/push/push_address.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

bool IsPushScheme(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("ws") || scheme == QLatin1String("wss"));
}

}  // namespace

QUrl PushUrlForServer(const QUrl &server) {
  const QString scheme = server.scheme().toLower();
  if (!server.isValid() || server.host().isEmpty()) return QUrl();
  QUrl push(server);
  if (scheme == QLatin1String("http"))
    push.setScheme(QStringLiteral("ws"));
  else if (scheme == QLatin1String("https"))
    push.setScheme(QStringLiteral("wss"));
  else
    return QUrl();
  push.setPath(QStringLiteral("/push/"));
  push.setQuery(QString());
  push.setFragment(QString());
  return push;
}

QUrl PushServiceUrl() {
  QSettings settings;
  settings.beginGroup(QCoreApplication::applicationName() + QStringLiteral("Access"));
  const QVariant push = settings.value(QStringLiteral("PushServer"));
  if (!push.isNull()) {
    const QUrl url(push.toString(), QUrl::StrictMode);
    return IsPushScheme(url) ? url : QUrl();
  }
  return PushUrlForServer(QUrl(settings.value(QStringLiteral("APIServer")).toString(), QUrl::StrictMode));
}
