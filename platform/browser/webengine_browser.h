#pragma once
// The browser as a Qt WebEngine window. The window and everything of Qt
// WebEngine live on the GUI thread; every operation of the object is handed
// there as a queued call (in call order), so any thread may call it. Close
// and the window's own close mark the latch at once, so RunUntil returns even
// while the GUI thread is busy.
#include <QPointer>

#include <memory>

#include "platform/browser/browser.h"
#include "platform/browser/window_latch.h"

class WindowHost;

class WebEngineBrowser final : public IBrowser_V2 {
 public:
  // parentId: native id of the owning window, or 0; flags: see browser.h.
  // Needs a QApplication; any thread.
  WebEngineBrowser(int parentId, int flags);

  void Release() override;
  void SetParam(const char *name, const char *value) override;
  void LoadUrl(const char *url) override;
  // On the GUI thread a local event loop runs meanwhile.
  void RunUntil(bool (*done)(void *), void *context) override;
  void OpenExternal(const char *url) override;
  void Reserved6() override {}
  void Reserved7() override {}
  void Show() override;
  void Close() override;

 private:
  ~WebEngineBrowser();
  std::shared_ptr<WindowLatch> latch_;
  QPointer<WindowHost> host_;
};
