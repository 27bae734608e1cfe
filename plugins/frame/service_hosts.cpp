/*
 * Keeps two lists, the allowed schemes and the service's hosts. The constructor seeds them from
 * the API bases, AddNamedAtSignIn extends only the hosts, and Owns checks a URL against both.
 */
#include "plugins/frame/service_hosts.h"

#include <algorithm>

#include "plugins/frame/url_path.h"

namespace {

bool Contains(const std::vector<std::string> &list, const std::string &text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

ServiceHosts::ServiceHosts(const std::vector<std::string> &apiBases) : schemes{"https"} {
  for (const std::string &base : apiBases) {
    std::string scheme, host;
    // Unreadable or non-web bases are skipped without any error.
    if (!UrlSchemeAndHost(base, &scheme, &host) || (scheme != "https" && scheme != "http")) continue;
    if (!Contains(schemes, scheme)) schemes.push_back(scheme);
    if (!Contains(hosts, host)) hosts.push_back(host);
  }
}

bool ServiceHosts::AddNamedAtSignIn(const std::string &url) {
  std::string scheme, host;
  if (!UrlSchemeAndHost(url, &scheme, &host) || !Contains(schemes, scheme)) return false;
  if (!Contains(hosts, host)) hosts.push_back(host);
  return true;
}

bool ServiceHosts::Owns(const std::string &url) const {
  std::string scheme, host;
  return UrlSchemeAndHost(url, &scheme, &host) && Contains(schemes, scheme) && Contains(hosts, host);
}
