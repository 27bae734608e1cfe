/*
 * Builds the Qt WebEngine window. Each BrowserWindow has its own profile, page and view, and the
 * profile's scheme handler sends account-scheme requests to the loopback listener through
 * ListenerUrlFor. Closing or destroying the window closes the shared latch. WindowHost makes its
 * window on first use and deletes it with itself, while RegisterAccountScheme registers the scheme
 * once.
 */
#include "platform/browser/browser_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <mutex>

#include "platform/browser/account_scheme.h"

void AccountSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  std::string target;
  const std::string url = job->requestUrl().toString(QUrl::FullyEncoded).toStdString();
  // A URL that ListenerUrlFor refuses fails as invalid instead of loading.
  if (ListenerUrlFor(url, &target))
    job->redirect(QUrl::fromEncoded(QByteArray::fromStdString(target)));
  else
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
}

BrowserWindow::BrowserWindow(QWidget *parent, int flags, std::shared_ptr<WindowLatch> latch)
    : QWidget(parent, Qt::Window), latch_(std::move(latch)) {
  if (flags & 0x80) setWindowFlag(Qt::WindowStaysOnTopHint);
  if (flags & 0x100) setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  // A close leaves the object alive, so WindowHost stays the one that deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  profile_ = new QWebEngineProfile(this);  // no storage name: off the record
  profile_->installUrlSchemeHandler(kAccountScheme, new AccountSchemeHandler(profile_));
  page_ = new QWebEnginePage(profile_, this);
  view_ = new QWebEngineView(this);
  view_->setPage(page_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  resize(640, 480);
}

BrowserWindow::~BrowserWindow() {
  // Closing the latch here too covers a window destroyed without a close event.
  latch_->Close();
  // A page must go before its profile.
  delete view_;
  delete page_;
}

void BrowserWindow::SetParam(const QString &name, const QString &value) {
  bool number = false;
  // For "width", "800" gives 800 pixels, while "0", "-5" or "abc" leave the size unchanged.
  const int pixels = value.toInt(&number);
  if (name == QLatin1String("title")) {
    setWindowTitle(value);
  } else if (name == QLatin1String("width") && number && pixels > 0) {
    resize(pixels, height());
  } else if (name == QLatin1String("height") && number && pixels > 0) {
    resize(width(), pixels);
  }
}

void BrowserWindow::Load(const QUrl &url) { page_->load(url); }

void BrowserWindow::closeEvent(QCloseEvent *event) {
  latch_->Close();
  event->accept();
}

WindowHost::~WindowHost() { delete window_.data(); }

BrowserWindow *WindowHost::Window() {
  if (!window_) {
    // A parentId_ of 0 gives no parent, and an id that QWidget::find does not know also gives
    // none.
    QWidget *parent = parentId_ ? QWidget::find(static_cast<WId>(parentId_)) : nullptr;
    window_ = new BrowserWindow(parent, flags_, latch_);
  }
  return window_;
}

void RegisterAccountScheme() {
  static std::once_flag once;
  std::call_once(once, [] {
    QWebEngineUrlScheme scheme(kAccountScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
    scheme.setDefaultPort(kAccountSchemeDefaultPort);
    QWebEngineUrlScheme::registerScheme(scheme);
  });
}

namespace {
// Registered as the library is loaded, before the program makes its
// application object and so before Qt WebEngine starts.
const bool registeredAtLoad = (RegisterAccountScheme(), true);
}  // namespace
