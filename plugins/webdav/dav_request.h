#pragma once
// The frame every request of the plug-in goes through: a handle leased from
// the plug-in's pool for the whole operation (given back, reset, on every way
// out), the object's proxy, the method and URL, and the sign-in and TLS
// settings applied right before the request is performed. The handles are
// plain CURLLogger requests of the object's pool (see Settings::pool); the
// pool's own proxy settings stay empty, each request carries its object's
// proxy.
#include <cstdint>
#include <string>

#include "common/http/curl_logger.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/webdav/dav_protocol.h"

namespace webdav {

class DavRequest {
 public:
  // Leases a handle and sets proxy, method ("" for GET) and the URL of path.
  DavRequest(const Settings &s, const char *method, const std::string &path);
  CURLLogger &Http() { return *lease; }
  CURL *Easy() { return lease->GetHandle(); }
  // Certificates (the own CA file or the program's bundle), the methods of
  // `mask`, user and password, the user agent. Right before performing.
  void ApplySettings(const Settings &s, uint32_t mask);

 private:
  std::shared_ptr<HandlePool> pool;  // outlives the lease
  AutoPutCURL<CURLLogger> lease;
};

}  // namespace webdav
