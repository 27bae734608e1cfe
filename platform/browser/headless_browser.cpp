/*
 * Performs the headless browser's navigations on a thread of its own. LoadUrl and OpenExternal go
 * through Queue, which appends to a deque under mutex_ and wakes NavigationLoop; the loop takes
 * one address at a time, and Navigate follows its redirect chain hop by hop with one PageRequest,
 * so cookies carry across hops and loads. The loop notifies the latch after each navigation, and
 * RunUntil's give-up test closes the window once nothing is queued or loading.
 */
#include "platform/browser/headless_browser.h"

#include <QString>
#include <QUrl>

#include "common/web_address.h"
#include "common/write_log.h"
#include "platform/browser/account_scheme.h"
#include "platform/browser/browser_log.h"
#include "platform/browser/page_request.h"

namespace {

bool IsWebUrl(const std::string &url) {
  return IsWebPageAddress(QUrl(QString::fromStdString(url)));
}

}  // namespace

// A browser made closed has its latch closed and cancelled_ set before the thread starts, so
// NavigationLoop finds the latch closed and the queue empty and returns at once, and Queue drops
// every address.
HeadlessBrowser::HeadlessBrowser(bool closed) {
  if (closed) {
    latch_.Close();
    cancelled_ = true;
  }
  thread_ = std::thread([this] { NavigationLoop(); });
}

HeadlessBrowser::~HeadlessBrowser() = default;

// Close comes first so the loop leaves its wait and a transfer in progress aborts through
// cancelled_; only then can join return, and the object deletes itself last.
void HeadlessBrowser::Release() {
  Close();
  if (thread_.joinable()) thread_.join();
  delete this;
}

void HeadlessBrowser::SetParam(const char *name, const char *value) {
  WriteLog(BrowserLog(), LOG_DEBUG, "[QUILLFERN ] Browser: headless window %s = %s",
           name ? name : "", value ? value : "");
}

void HeadlessBrowser::LoadUrl(const char *url) { Queue(url, false); }

void HeadlessBrowser::OpenExternal(const char *url) {
  if (!url || !IsWebUrl(url)) {
    WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: refused to open %s outside",
             url ? LoggedAddress(url).c_str() : "(null)");
    return;
  }
  Queue(url, true);
}

void HeadlessBrowser::Queue(const char *url, bool external) {
  if (!url) return;
  WriteLog(BrowserLog(), LOG_DEBUG, "[QUILLFERN ] Browser: headless %s %s",
           external ? "system browser opens" : "window loads", LoggedAddress(url).c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under mutex_, the lock the loop's wait also holds, so once the latch reads closed
    // nothing more is queued.
    if (latch_.IsClosed()) return;
    navigations_.push_back(url);
  }
  queued_.notify_all();
}

void HeadlessBrowser::Show() {
  WriteLog(BrowserLog(), LOG_DEBUG, "[QUILLFERN ] Browser: headless window shown");
}

void HeadlessBrowser::Close() {
  cancelled_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    navigations_.clear();
  }
  latch_.Close();
  queued_.notify_all();
}

bool HeadlessBrowser::Idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  // loading_ is set in the same locked step that pops the queue, so between taking an address and
  // finishing it Idle never sees both empty.
  return navigations_.empty() && !loading_;
}

void HeadlessBrowser::RunUntil(bool (*done)(void *), void *context) {
  latch_.Wait(done, context, [this] {
    if (!Idle()) return false;
    // Every page has loaded and nothing is left that would happen without a
    // person: the scripted user closes the window.
    WriteLog(BrowserLog(), LOG_DEBUG, "[QUILLFERN ] Browser: headless window closed by its user");
    Close();
    return true;
  });
}

void HeadlessBrowser::NavigationLoop() {
  // Made here: its handle belongs to this thread, and its cookies last as
  // long as the window.
  PageRequest request(BrowserLog(), &cancelled_);
  for (;;) {
    std::string url;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return !navigations_.empty() || latch_.IsClosed(); });
      if (navigations_.empty()) return;  // closed
      url = navigations_.front();
      navigations_.pop_front();
      loading_ = true;
    }
    Navigate(request, url);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loading_ = false;
    }
    // Wakes RunUntil once loading_ is cleared, so its give-up test sees the idle state at once
    // rather than at the next poll.
    latch_.Notify();
  }
}

void HeadlessBrowser::Navigate(PageRequest &request, std::string url) {
  // hop runs from 0 to kMaxRedirects, so at most 21 requests: the first page and 20 redirects; a
  // 21st answer that still redirects ends the loop and reaches the warning below.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (cancelled_) return;
    std::string target = url;
    // An account-scheme address is fetched at the listener address ListenerUrlFor gives; any other
    // address is fetched as it is.
    if (IsAccountSchemeUrl(url) && !ListenerUrlFor(url, &target)) {
      WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: unusable address %s",
               LoggedAddress(url).c_str());
      return;
    }
    if (!IsWebUrl(target)) {
      if (target != "about:blank")
        WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: cannot show %s",
                 LoggedAddress(target).c_str());
      return;
    }
    const PageRequest::Page page = request.Get(target);
    if (!page.reached) {
      WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: %s not reached (%s)",
               LoggedAddress(target).c_str(), page.error.c_str());
      return;
    }
    // An answer outside 300 to 399, or a redirect status without a Location (a 304, say), ends the
    // chain as a shown page.
    if (page.status < 300 || page.status > 399 || page.location.empty()) {
      WriteLog(BrowserLog(), LOG_DEBUG, "[QUILLFERN ] Browser: %s shows a page (HTTP %d)",
               LoggedAddress(target).c_str(), page.status);
      return;
    }
    // The Location is resolved against the address actually fetched; the result may again be of
    // the account scheme, and the next hop hands it to the listener.
    if (!ResolveLocation(target, page.location, &url)) {
      WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: %s redirects to an unusable address",
               LoggedAddress(target).c_str());
      return;
    }
  }
  WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: too many redirects from %s",
           LoggedAddress(url).c_str());
}
