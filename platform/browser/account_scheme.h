#pragma once
// The account's own URL scheme. The account site ends its sign-in by sending
// the browser to "mossleaf://localhost:<port>/?<pairs>"; the browser window
// hands that request to the redirect listener, which serves plain HTTP on
// 127.0.0.1:<port>.
#include <string>

constexpr char kAccountScheme[] = "mossleaf";
// The port of an account-scheme URL that names none: the listener's first.
// (Qt WebEngine needs a default port and then drops it from such URLs.)
constexpr int kAccountSchemeDefaultPort = 27001;

// True when url is of the account scheme (any case).
bool IsAccountSchemeUrl(const std::string &url);
// The listener address for an account-scheme URL: "http://127.0.0.1:<port>"
// with the URL's path ("/" when none) and query. Always 127.0.0.1, whatever
// host the URL names. False for another scheme, a URL that does not parse or
// a port outside 1-65535.
bool ListenerUrlFor(const std::string &url, std::string *target);
