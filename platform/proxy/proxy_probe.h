#pragma once
// Whether a web server answers at a URL through a proxy: any HTTP answer
// counts; a refused connection, a time-out or a failed TLS check do not.
#include <string>

#include "platform/proxy/proxy_settings.h"

bool ServerAnswers(const std::string &url, const ProxyChoice &proxy);
