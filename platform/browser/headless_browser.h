#pragma once
// The browser without a window. LoadUrl and OpenExternal queue a navigation;
// one thread of the object performs them in order with real HTTP requests,
// following up to 20 redirects each, handing account-scheme hops to the
// redirect listener on 127.0.0.1 (account_scheme.h). The scripted user does
// nothing a page would need a person for: once a caller waits in RunUntil and
// every queued navigation has ended, the user closes the window. So a flow
// either ends in its redirect or in a closed window, never in a wait for ever.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/browser/browser.h"
#include "platform/browser/window_latch.h"

class PageRequest;

class HeadlessBrowser final : public IBrowser_V2 {
 public:
  static constexpr int kMaxRedirects = 20;

  // closed: made with its window already closed (no window can be shown);
  // every wait then returns at once.
  explicit HeadlessBrowser(bool closed = false);

  void Release() override;  // closes, stops the transfer in progress, joins
  void SetParam(const char *name, const char *value) override;
  void LoadUrl(const char *url) override;
  void RunUntil(bool (*done)(void *), void *context) override;
  void OpenExternal(const char *url) override;
  void Reserved6() override {}
  void Reserved7() override {}
  void Show() override;
  void Close() override;

 private:
  ~HeadlessBrowser();
  void Queue(const char *url, bool external);
  void NavigationLoop();
  void Navigate(PageRequest &request, std::string url);
  bool Idle();  // nothing queued and nothing loading

  WindowLatch latch_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::string> navigations_;
  bool loading_ = false;
  std::thread thread_;
};
