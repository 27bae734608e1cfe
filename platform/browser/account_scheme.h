#pragma once
// The account's own URL scheme. The account site ends its sign-in by sending
// the browser to "mossleaf://localhost:<port>/?<pairs>"; the browser window
// hands that request to the redirect listener, which serves plain HTTP on
// 127.0.0.1:<port>.
#include <string>

constexpr char kAccountScheme[] = "mossleaf";

// True when url is of the account scheme (any case).
bool IsAccountSchemeUrl(const std::string &url);
// The listener address for an account-scheme URL: "http://127.0.0.1:<port>"
// with the URL's path ("/" when none) and query. Always 127.0.0.1, whatever
// host the URL names. False for another scheme, a URL that does not parse or
// one without a port.
bool ListenerUrlFor(const std::string &url, std::string *target);
