// The proxy library's exports.
#include <QUrl>

#include "platform/proxy/proxy.h"
#include "platform/proxy/proxy_dialog.h"
#include "platform/proxy/proxy_probe.h"
#include "platform/proxy/proxy_settings.h"

QF_PROXY_EXPORT int InitProxy(const char *baseUrl) {
  try {
    if (!baseUrl) return 4;
    const QUrl url(QString::fromUtf8(baseUrl), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The URL must parse in StrictMode and have a non-empty host and an http or https scheme;
    // otherwise the function returns 4 before the proxy is touched.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return 4;
    const ProxyChoice choice = LoadProxyChoice();
    ApplyProxyChoice(choice);
    return ServerAnswers(url.toString(QUrl::FullyEncoded).toStdString(), choice) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

QF_PROXY_EXPORT int SetProxy(QWidget *parent) {
  try {
    ProxyDialog dialog(LoadProxyChoice(), parent);
    if (dialog.exec() != QDialog::Accepted) return 1;
    const ProxyChoice choice = dialog.Choice();
    SaveProxyChoice(choice);
    // The saved choice is loaded again before it is applied, so the proxy in use is what
    // LoadProxyChoice yields; e.g. HTTP with an empty host becomes System.
    ApplyProxyChoice(LoadProxyChoice());
    return 0;
  } catch (...) {
    return 1;
  }
}

QF_PROXY_EXPORT void Proxy_BindSecrets(IProxySecrets *secrets) { SetProxySecrets(secrets); }
