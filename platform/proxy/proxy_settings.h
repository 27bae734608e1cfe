#pragma once
// The saved proxy: group "proxy" of the user's settings of the application.
// The password is never written in the clear: with a sealer bound it is
// stored sealed under "password" (so the proxy still works after a
// restart); without one it is kept in memory for the run only.
#include <QNetworkProxy>
#include <QString>

struct ProxyChoice {
  enum Type { System = 0, None = 1, Http = 2, Socks5 = 3 };
  Type type = System;
  QString host;
  int port = 0;
  QString user;
  QString password;  // sealed in the settings, or memory only
};

class IProxySecrets;
void SetProxySecrets(IProxySecrets *secrets);

ProxyChoice LoadProxyChoice();
void SaveProxyChoice(const ProxyChoice &choice);
// Sets Qt's application proxy (and, for System, Qt's use of the system's configuration).
void ApplyProxyChoice(const ProxyChoice &choice);
