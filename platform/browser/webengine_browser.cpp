/*
 * Drives the Qt WebEngine window from any thread. Each operation packs its arguments into a lambda
 * and queues it through OnHost onto the WindowHost, which lives on the GUI thread; the lambdas
 * capture copies and the host, never the browser object. RunUntil waits on the shared WindowLatch,
 * which Close and Release mark directly on the calling thread.
 */
#include "platform/browser/webengine_browser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "common/web_address.h"
#include "common/write_log.h"
#include "platform/browser/browser_log.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/page_request.h"

namespace {

// Runs fn on the host's (GUI) thread after every call queued before it; a host
// that is gone runs nothing.
template <typename Fn>
void OnHost(const QPointer<WindowHost> &host, Fn fn) {
  WindowHost *target = host.data();
  if (!target) return;
  // The lambda runs on target's thread because target is the context object of a queued call;
  // exceptions are swallowed so none unwinds through Qt's event loop.
  QMetaObject::invokeMethod(target, [target, fn] {
    try {
      fn(target);
    } catch (...) {
    }
  }, Qt::QueuedConnection);
}

bool OnGuiThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

WebEngineBrowser::WebEngineBrowser(int parentId, int flags)
    : latch_(std::make_shared<WindowLatch>()) {
  auto *host = new WindowHost(parentId, flags, latch_);
  // Made on the caller's thread and moved to the application's thread, so its queued calls and its
  // window run there; this needs a QCoreApplication to exist.
  host->moveToThread(QCoreApplication::instance()->thread());
  host_ = host;
}

WebEngineBrowser::~WebEngineBrowser() = default;

void WebEngineBrowser::Release() {
  latch_->Close();
  if (host_) host_->deleteLater();  // the window goes on its own thread
  // Queued calls capture no pointer to this object, so they do not touch it after this delete.
  delete this;
}

void WebEngineBrowser::SetParam(const char *name, const char *value) {
  if (!name || !value) return;
  const QString key = QString::fromUtf8(name), text = QString::fromUtf8(value);
  OnHost(host_, [key, text](WindowHost *host) { host->Window()->SetParam(key, text); });
}

void WebEngineBrowser::LoadUrl(const char *url) {
  if (!url) return;
  // fromUserInput turns a bare "example.com" into an http address.
  const QUrl address = QUrl::fromUserInput(QString::fromUtf8(url));
  OnHost(host_, [address](WindowHost *host) { host->Window()->Load(address); });
}

void WebEngineBrowser::OpenExternal(const char *url) {
  const QUrl address(QString::fromUtf8(url ? url : ""));
  if (!IsWebPageAddress(address)) {
    WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: refused to open %s outside",
             LoggedAddress(url ? url : "").c_str());
    return;
  }
  OnHost(host_, [address](WindowHost *) { QDesktopServices::openUrl(address); });
}

void WebEngineBrowser::Show() {
  OnHost(host_, [](WindowHost *host) {
    BrowserWindow *window = host->Window();
    window->show();
    window->raise();
    window->activateWindow();
  });
}

void WebEngineBrowser::Close() {
  latch_->Close();
  OnHost(host_, [](WindowHost *host) { host->Window()->close(); });
}

void WebEngineBrowser::RunUntil(bool (*done)(void *), void *context) {
  if (!OnGuiThread()) {
    latch_->Wait(done, context, nullptr);
    return;
  }
  // On the GUI thread the window needs this thread's events to live.
  auto finished = [&] { return latch_->IsClosed() || (done && done(context)); };
  // A latch already closed or a done test already true returns without starting a loop.
  if (finished()) return;
  QEventLoop loop;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (finished()) loop.quit();
  });
  // Every 10 ms the timer tests finished while exec keeps handling the window's events, so a close
  // or done is noticed within about one tick.
  timer.start(WindowLatch::kPollMs);
  loop.exec();
}
