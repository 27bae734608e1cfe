#pragma once
// The saved proxy: group "proxy" of the user's settings of the application.
// The password is never written to disk: it is kept in memory for the run
// (proxies that need one are asked again after a restart).
#include <QNetworkProxy>
#include <QString>

struct ProxyChoice {
  enum Type { System = 0, None = 1, Http = 2, Socks5 = 3 };
  Type type = System;
  QString host;
  int port = 0;
  QString user;
  QString password;  // memory only
};

ProxyChoice LoadProxyChoice();
void SaveProxyChoice(const ProxyChoice &choice);
// Sets Qt's application proxy (and, for System, Qt's use of the system's configuration).
void ApplyProxyChoice(const ProxyChoice &choice);
