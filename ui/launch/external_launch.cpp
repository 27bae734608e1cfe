/*
 * Passes addresses out of the program only after IsWebPageAddress accepts them. OpenWebPage hands
 * an accepted address to the desktop's browser. StartUpdater also demands https before it runs an
 * executable updater detached. When no such updater file exists, it falls back to the caller's
 * openPage, or to OpenWebPage when none is set. A refused address is logged and, when a
 * showRefused is set, handed to it.
 */
#include "ui/launch/external_launch.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

#include "common/web_address.h"
#include "common/write_log.h"

bool OpenWebPage(const QUrl &url) {
  if (!IsWebPageAddress(url)) return false;
  return QDesktopServices::openUrl(url);
}

QString DefaultUpdaterPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/updater");
}

bool StartUpdater(const QString &downloadUrl, ILogger *log, const QString &updaterPath,
                  const UpdateFallbacks &fallbacks) {
  const QUrl url(downloadUrl, QUrl::StrictMode);
  if (!IsWebPageAddress(url) || url.scheme().toLower() != QLatin1String("https")) {
    WriteLog(log, LOG_WARNING, "[QUILLFERN ] Update refused : not an https address");
    if (fallbacks.showRefused) fallbacks.showRefused(downloadUrl);
    return false;
  }
  const QFileInfo updater(updaterPath.isEmpty() ? DefaultUpdaterPath() : updaterPath);
  if (updater.isFile() && updater.isExecutable())
    return QProcess::startDetached(updater.absoluteFilePath(),
                                   {QStringLiteral("--update"), downloadUrl});
  WriteLog(log, LOG_MESSAGE, "[QUILLFERN ] No updater: the download page opens in the browser");
  return fallbacks.openPage ? fallbacks.openPage(url) : OpenWebPage(url);
}
