#pragma once
// Writes the application proxy into a plug-in's "option_fields" text (groups,
// each with a "data" array of objects whose members are fields with a
// "value"): every "proxy_*" field found gets the proxy's value; when there is
// none, the five fields are created in the first group's first "data" object.
#include <QNetworkProxy>
#include <string>

// The filled JSON text. Throws AERROR JSON_PARSE_FAILED for text that is not
// JSON and FAILED for a document of another shape.
std::string FillProxyFields(const std::string &optionFields, const QNetworkProxy &proxy);

// "SOCKS5", "No proxy", "HTTP with TUNNEL", or "" for types without a text.
std::string ProxyTypeText(QNetworkProxy::ProxyType type);
