#include "ui/mainwindow/custom_browser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <thread>

#include "common/web_address.h"

CustomBrowser::CustomBrowser(const QString &url, QObject *parent, PFN_GetBrowser getBrowser)
    : QObject(parent) {
  // Pages come from push messages: web pages only, never a local file or a script.
  if (!IsWebPageAddress(QUrl(url))) return;
  IBrowser_V2 *made = nullptr;
  if (getBrowser) getBrowser(this, &made);
  if (!made) return;
  browser.reset(made, [](IBrowser_V2 *object) { object->Release(); });
  browser->SetParam("width", "800");
  browser->SetParam("height", "600");
  browser->LoadUrl(url.toUtf8().constData());
  browser->Show();
}

CustomBrowser::~CustomBrowser() {
  if (browser) browser->Close();
}

int CustomBrowser::GetParentWindow() {
  auto *window = qobject_cast<QWidget *>(parent());
  return window ? static_cast<int>(window->winId()) : 0;
}

void ShowBrowserAsync(CustomBrowser *page) {
  if (!page) return;
  // The thread keeps the browser object alive by itself: the page may be
  // deleted with its parent while the thread still waits.
  std::shared_ptr<IBrowser_V2> browser = page->Browser();
  QPointer<CustomBrowser> guard(page);
  std::thread([browser, guard] {
    if (browser) browser->RunUntil(nullptr, nullptr);
    if (QCoreApplication *app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [guard] { if (guard) guard->deleteLater(); }, Qt::QueuedConnection);
  }).detach();
}
