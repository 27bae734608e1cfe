#pragma once
// Download redirects kept per node: the service answers a content request
// with a 302 to a short-lived storage URL whose query carries "Expires=<unix
// seconds>"; later ranges of the same node go there directly until 5 s
// before it expires. Thread-safe: every call holds the cache's mutex.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "plugins/frame/url_path.h"

class RedirectCache {
 public:
  // Seconds since 1970; tests pass their own.
  using Clock = std::function<int64_t()>;
  explicit RedirectCache(Clock clock = nullptr);

  // Drops every expired item; then the URL kept for the node when it is
  // valid for more than 5 s, else "" (an item within 5 s of expiry is dropped).
  std::string Get(const std::string &id);
  // Keeps (or replaces) the node's URL until `expiry`.
  void Set(const std::string &id, const std::string &url, int64_t expiry);
  // Forgets the node's URL.
  void Drop(const std::string &id);
  size_t Size() const;

 private:
  struct Item {
    std::string url;
    int64_t expiry;
  };
  Clock clock;
  mutable std::mutex mutex;
  std::unordered_map<std::string, Item> items;
};

// The number after "Expires=" in a URL: true and *expiry when decimal digits
// follow it and fit 32 bits; false when the URL has no "Expires=" (*found =
// false) or no readable number there (*found = true).
bool ExpiresFromUrl(const std::string &url, int64_t *expiry, bool *found);
