/*
 * Stores the proxy choice in the QSettings group "proxy", reads it back with validation, and turns
 * a choice into Qt's application proxy. The password goes through the bound IProxySecrets:
 * SaveProxyChoice seals it under "password" and LoadProxyChoice opens it. When there is no sealer,
 * or no sealed value is stored, the copy kept in g_password since the last save is returned
 * instead. g_secrets is atomic and g_password is guarded by a mutex.
 */
#include "platform/proxy/proxy_settings.h"

#include <atomic>

#include <QMutex>
#include <QNetworkProxyFactory>
#include <QSettings>

#include "platform/proxy/proxy.h"

namespace {

QMutex g_passwordMutex;
QString g_password;  // the session's proxy password without a sealer
std::atomic<IProxySecrets *> g_secrets{nullptr};

const char *TypeName(ProxyChoice::Type type) {
  switch (type) {
    case ProxyChoice::None: return "none";
    case ProxyChoice::Http: return "http";
    case ProxyChoice::Socks5: return "socks5";
    default: return "system";
  }
}

// Any unknown name maps to System, and TypeName writes System for any unknown type, so a damaged
// "type" setting falls back to the system's proxy.
ProxyChoice::Type TypeFromName(const QString &name) {
  if (name == "none") return ProxyChoice::None;
  if (name == "http") return ProxyChoice::Http;
  if (name == "socks5") return ProxyChoice::Socks5;
  return ProxyChoice::System;
}

}  // namespace

void SetProxySecrets(IProxySecrets *secrets) { g_secrets.store(secrets); }

ProxyChoice LoadProxyChoice() {
  QSettings settings;
  settings.beginGroup("proxy");
  ProxyChoice choice;
  choice.type = TypeFromName(settings.value("type", "system").toString());
  choice.host = settings.value("host").toString().trimmed();
  bool ok = false;
  const int port = settings.value("port", 0).toInt(&ok);
  // A port that is not a number or lies outside 1..65535 reads as 0; e.g. "70000" gives 0, and an
  // HTTP choice then turns into System below.
  choice.port = ok && port > 0 && port < 65536 ? port : 0;
  choice.user = settings.value("user").toString();
  // A proxy without a host or port cannot be used: the system's stands in.
  if ((choice.type == ProxyChoice::Http || choice.type == ProxyChoice::Socks5) &&
      (choice.host.isEmpty() || choice.port == 0))
    choice.type = ProxyChoice::System;
  IProxySecrets *secrets = g_secrets.load();
  const QString sealed = settings.value("password").toString();
  // With a sealer and a stored value, Open's result is used even when it is empty, with no
  // fallback to the copy in memory.
  if (secrets && !sealed.isEmpty()) {
    choice.password = QString::fromStdString(secrets->Open(sealed.toStdString()));
    return choice;
  }
  QMutexLocker lock(&g_passwordMutex);
  choice.password = g_password;
  return choice;
}

void SaveProxyChoice(const ProxyChoice &choice) {
  QSettings settings;
  settings.beginGroup("proxy");
  settings.setValue("type", TypeName(choice.type));
  settings.setValue("host", choice.host);
  settings.setValue("port", choice.port);
  settings.setValue("user", choice.user);
  // Removed first so that an earlier sealed password does not outlive a save that stores none (an
  // empty password, no sealer, or a seal that failed).
  settings.remove("password");
  IProxySecrets *secrets = g_secrets.load();
  if (secrets && !choice.password.isEmpty()) {
    const std::string sealed = secrets->Seal(choice.password.toStdString());
    if (!sealed.empty()) settings.setValue("password", QString::fromStdString(sealed));
  }
  QMutexLocker lock(&g_passwordMutex);
  // The copy in memory is set even when the password was sealed, so a later load without a sealer
  // or stored value still finds it.
  g_password = choice.password;
}

void ApplyProxyChoice(const ProxyChoice &choice) {
  switch (choice.type) {
    case ProxyChoice::None:
      QNetworkProxyFactory::setUseSystemConfiguration(false);
      QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
      break;
    case ProxyChoice::Http:
    case ProxyChoice::Socks5:
      QNetworkProxyFactory::setUseSystemConfiguration(false);
      QNetworkProxy::setApplicationProxy(
          QNetworkProxy(choice.type == ProxyChoice::Http ? QNetworkProxy::HttpProxy
                                                         : QNetworkProxy::Socks5Proxy,
                        choice.host, static_cast<quint16>(choice.port), choice.user,
                        choice.password));
      break;
    default:
      // DefaultProxy clears the application proxy, so the system-configuration factory decides the
      // proxy per request.
      QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
      QNetworkProxyFactory::setUseSystemConfiguration(true);
      break;
  }
}
