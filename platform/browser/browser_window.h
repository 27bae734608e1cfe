#pragma once
// The window of the WebEngine browser and its GUI-thread owner. GUI thread
// only. The window has a web profile of its own, off the record (nothing of a
// sign-in stays on disk), with the account scheme handed to the redirect
// listener.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <QWidget>

#include <memory>

#include "platform/browser/window_latch.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// Sends every request of the account scheme on to the listener on 127.0.0.1.
class AccountSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit AccountSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}
  void requestStarted(QWebEngineUrlRequestJob *job) override;
};

class BrowserWindow : public QWidget {
 public:
  BrowserWindow(QWidget *parent, int flags, std::shared_ptr<WindowLatch> latch);
  ~BrowserWindow() override;
  void SetParam(const QString &name, const QString &value);
  void Load(const QUrl &url);

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  std::shared_ptr<WindowLatch> latch_;
  QWebEngineProfile *profile_;
  QWebEnginePage *page_;
  QWebEngineView *view_;
};

// Lives on the GUI thread; makes the window on first use and deletes it with
// itself.
class WindowHost : public QObject {
 public:
  WindowHost(int parentId, int flags, std::shared_ptr<WindowLatch> latch)
      : parentId_(parentId), flags_(flags), latch_(std::move(latch)) {}
  ~WindowHost() override;
  BrowserWindow *Window();

 private:
  int parentId_;
  int flags_;
  std::shared_ptr<WindowLatch> latch_;
  QPointer<BrowserWindow> window_;
};

// Registers the account scheme with Qt WebEngine; only calls made before the
// first web view exists count. Once per process; any thread.
void RegisterAccountScheme();
