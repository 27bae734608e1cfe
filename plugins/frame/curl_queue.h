#pragma once
// The plug-in-wide pool of reusable HTTP handles and its scoped lease.
//
//   CURLQueue<VessoraCURL> &pool = PluginPool<VessoraCURL>();   // one per .so
//   AutoPutCURL<VessoraCURL> lease(pool);      // Get now, Put on every way out
//   lease->SetURL(...); CURLResponse r = lease->Perform();
//
// A handle that served one request is Reset and lent again (last returned,
// first lent), so its connection is used again. The pool also keeps the
// plug-in's proxy settings (one set per library, written by SetOpt
// "option_fields") and puts them, and the kept logger, on every handle it
// lends. There is no upper bound: as many handles exist as were ever leased at
// once. No lock is held while a request runs.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/http/curl_logger.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/proxy_type.h"

// The proxy settings as the option fields give them: five texts.
struct CloudProxySettings {
  std::string type;  // a name for ProxyTypeFromName
  std::string host;
  std::string port;  // decimal text
  std::string user;
  std::string password;
};

// The handle class of the cloud plug-ins: a logging request that accepts
// every content encoding libcurl decodes (the empty Accept-Encoding; bodies
// reach the callbacks decoded; ranged reads ask for identity, byte_range.h)
// and that speaks HTTP and HTTPS only (also after redirects): service answers
// name the addresses, and none may lead to a local file. The object store's
// handle turns the encodings off (vessora).
class CloudCURL : public CURLLogger {
 public:
  CloudCURL();
};

// What every pool has whatever its handle class: the mutex and the proxy
// settings. Plug-in objects write the settings through this face.
class CURLQueueBase {
 public:
  virtual ~CURLQueueBase() = default;

  // Replaces one proxy setting by its option key ("proxy_type", "proxy_host",
  // "proxy_port", "proxy_user", "proxy_password"): true; false for any other
  // key (nothing changes). Any thread.
  bool SetProxyField(const std::string &key, const std::string &value);
  // A copy of the settings. Any thread.
  CloudProxySettings ProxySettings() const;

 protected:
  // The settings as SetProxy takes them; caller holds `mutex`.
  CURLProxy ProxyLocked() const;

  mutable std::mutex mutex;
  CloudProxySettings proxy;
};

template <typename T>
class CURLQueue : public CURLQueueBase {
 public:
  ~CURLQueue() override = default;

  // A handle ready for a new request: the one returned last, or a new one;
  // the proxy (none for type 0, not even the environment's), the kept logger
  // and the current certificate setting are set on it. Any thread.
  std::shared_ptr<T> Get() {
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<T> handle;
    if (idle.empty()) {
      handle = CreateCURL();
    } else {
      handle = idle.back();
      idle.pop_back();
    }
    handle->SetProxy(ProxyLocked());
    handle->SetLogger(FrameLogger());
    // The setting may have changed since the handle was made (tests start a
    // new fake with a new CA): each lease verifies against the current one.
    ApplyCloudCertificates(*handle);
    return handle;
  }

  // Takes a handle back, reset; only AutoPutCURL calls it. Any thread.
  void Put(std::shared_ptr<T> handle) {
    if (!handle) return;
    std::lock_guard<std::mutex> lock(mutex);
    handle->Reset();
    idle.push_back(std::move(handle));
  }

  // Idle handles, for tests.
  size_t IdleCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return idle.size();
  }

 protected:
  // A new handle that verifies certificates (the program's bundle or the CA
  // file of the frame-wide setting). Called under the pool mutex.
  virtual std::shared_ptr<T> CreateCURL() {
    auto handle = std::make_shared<T>();
    ApplyCloudCertificates(*handle);
    return handle;
  }

 private:
  std::vector<std::shared_ptr<T>> idle;  // a stack: the end is lent first
};

// The one pool of a plug-in library for handle class T, built at first use
// and destroyed when the library is unloaded.
template <typename T>
CURLQueue<T> &PluginPool() {
  static CURLQueue<T> pool;
  return pool;
}

// The scoped lease: Get at construction, Put at destruction (exceptions
// included). Operations hold it for their whole length.
template <typename T>
class AutoPutCURL {
 public:
  explicit AutoPutCURL(CURLQueue<T> &from) : pool(&from), handle(from.Get()) {}
  AutoPutCURL(std::shared_ptr<T> leased, CURLQueue<T> *from)
      : pool(from), handle(std::move(leased)) {}
  virtual ~AutoPutCURL() {
    if (pool) pool->Put(std::move(handle));
  }
  AutoPutCURL(const AutoPutCURL &) = delete;
  AutoPutCURL &operator=(const AutoPutCURL &) = delete;

  T *operator->() const { return handle.get(); }
  T &operator*() const { return *handle; }
  const std::shared_ptr<T> &Handle() const { return handle; }

 private:
  CURLQueue<T> *pool;
  std::shared_ptr<T> handle;
};
