#pragma once
// Proxy type names of the option fields and the numbers CURLImpl::SetProxy takes.
#include <string>

// "SOCKS4" 1, "SOCKS5" 2, "HTTP with TUNNEL" 3, "HTTP without TUNNEL" 4; any
// other text (also "None", "No proxy", "") 0. Exact, case-sensitive. Pure.
int ProxyTypeFromName(const std::string &name);

// The decimal port of a proxy port text; 0 when it is not a number in 1-65535.
int ProxyPortFromText(const std::string &text);
