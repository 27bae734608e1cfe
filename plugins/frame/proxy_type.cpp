/*
 * Maps proxy names and port texts to the numbers the proxy setup takes.
 */
#include "plugins/frame/proxy_type.h"

int ProxyTypeFromName(const std::string &name) {
  if (name == "SOCKS4") return 1;
  if (name == "SOCKS5") return 2;
  if (name == "HTTP with TUNNEL") return 3;
  if (name == "HTTP without TUNNEL") return 4;
  return 0;
}

int ProxyPortFromText(const std::string &text) {
  // Five digits at most keeps port * 10 within int; "70000" passes the loop and the final check
  // refuses it.
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}
