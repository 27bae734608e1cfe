/*
 * Keeps one storage URL and its expiry per node id in a map guarded by the mutex. Get sweeps out
 * every expired item before its lookup, so the map shrinks as it is read. Set inserts or replaces,
 * Drop forgets one node, and ExpiresFromUrl reads the expiry that callers pass to Set.
 */
#include "plugins/pellmoor/redirect_cache.h"

#include <ctime>

#include "plugins/frame/frame_log.h"

namespace {
int64_t WallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
// A stored item is used only while it is valid for more than this.
constexpr int64_t kExpiryMargin = 5;
}  // namespace

// A null clock falls back to wall-clock seconds from std::time.
RedirectCache::RedirectCache(Clock clock_) : clock(clock_ ? std::move(clock_) : Clock(WallSeconds)) {}

std::string RedirectCache::Get(const std::string &id) {
  std::lock_guard<std::mutex> lock(mutex);
  const int64_t now = clock();
  for (auto it = items.begin(); it != items.end();) {
    // An item whose expiry equals now survives this sweep; the margin check below drops it
    // instead.
    if (it->second.expiry < now) {
      FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s remove expired redirect item [%lld, %s]",
                "Pellmoor::GetRedirectURL", static_cast<long long>(it->second.expiry),
                UrlWithoutQuery(it->second.url).c_str());
      it = items.erase(it);
    } else {
      ++it;
    }
  }
  const auto found = items.find(id);
  if (found == items.end()) return std::string();
  // With now = 100, an item expiring at 105 is erased and "" returned, while one expiring at 106
  // is returned.
  if (now + kExpiryMargin < found->second.expiry) return found->second.url;
  items.erase(found);
  return std::string();
}

void RedirectCache::Set(const std::string &id, const std::string &url, int64_t expiry) {
  std::lock_guard<std::mutex> lock(mutex);
  // Used only by the log line; operator[] below inserts or overwrites either way.
  const bool known = items.count(id) != 0;
  items[id] = Item{url, expiry};
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s redirect item %s [%lld, %s]", "Pellmoor::SetRedirectURL",
            known ? "found and updated" : "added", static_cast<long long>(expiry),
            UrlWithoutQuery(url).c_str());
}

void RedirectCache::Drop(const std::string &id) {
  std::lock_guard<std::mutex> lock(mutex);
  items.erase(id);
}

size_t RedirectCache::Size() const {
  std::lock_guard<std::mutex> lock(mutex);
  return items.size();
}

bool ExpiresFromUrl(const std::string &url, int64_t *expiry, bool *found) {
  static const std::string kKey = "Expires=";
  const size_t at = url.find(kKey);
  *found = at != std::string::npos;
  if (!*found) return false;
  int64_t value = 0;
  size_t digits = 0;
  // Reading stops at the first non-digit, so "Expires=123&sig=x" gives 123.
  for (size_t i = at + kKey.size(); i < url.size() && url[i] >= '0' && url[i] <= '9'; ++i) {
    value = value * 10 + (url[i] - '0');
    // Checked after every digit, so the value never exceeds the 32-bit limit by more than one
    // digit and cannot overflow int64; on false, *expiry is left untouched.
    if (value > INT32_MAX) return false;
    ++digits;
  }
  // "Expires=" with no digit after it returns false while *found stays true.
  if (digits == 0) return false;
  *expiry = value;
  return true;
}
