#pragma once
// One page load of the headless browser: a GET that does not follow
// redirects itself, so the browser can take each hop (and hand account-scheme
// hops to the listener). Cookies are kept across the loads of one object, as
// a browser window keeps them. One thread at a time.
#include <atomic>
#include <string>

#include "common/http/curl_logger.h"

class PageRequest {
 public:
  struct Page {
    bool reached = false;  // an HTTP answer arrived
    int status = 0;
    std::string location;  // the Location header as sent; "" when none
    std::string error;     // libcurl's text when not reached
  };

  // The transfer stops as soon as *cancelled becomes true.
  PageRequest(ILogger *log, const std::atomic<bool> *cancelled);
  Page Get(const std::string &url);

 private:
  static int OnProgress(void *cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  CURLLogger request;
};

// The absolute address of a Location relative to the page that sent it; any
// scheme is kept as written. False when it does not parse.
bool ResolveLocation(const std::string &base, const std::string &location, std::string *out);
// The address without its query and fragment and with any user:password
// masked, for log lines.
std::string LoggedAddress(const std::string &url);
