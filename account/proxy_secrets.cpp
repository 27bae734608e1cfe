/*
 * Names the client after the application and points it at the given account server.
 */
#include "account/proxy_secrets.h"

#include <QCoreApplication>

DeviceProxySecrets::DeviceProxySecrets(const std::string &baseUrl)
    : core_(QCoreApplication::applicationName().toUtf8().constData()) {
  core_.SetBaseUrl(baseUrl.c_str());
}
