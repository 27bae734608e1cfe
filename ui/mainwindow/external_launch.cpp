/*
 * Opens valid http or https addresses in the desktop browser. For an https download address, it
 * starts the updater beside the program detached. When no executable updater file is there, the
 * download page opens in the browser instead. Any address that is not https is only logged and
 * refused.
 */
#include "ui/mainwindow/external_launch.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

#include "common/write_log.h"

bool OpenWebPage(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return false;
  return QDesktopServices::openUrl(url);
}

bool StartUpdater(const QString &downloadUrl, ILogger *log) {
  const QUrl url(downloadUrl, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) {
    WriteLog(log, LOG_WARNING, "[QUILLFERN ] Update refused : not an https address");
    return false;
  }
  const QFileInfo updater(QCoreApplication::applicationDirPath() + QStringLiteral("/updater"));
  if (updater.isFile() && updater.isExecutable())
    return QProcess::startDetached(updater.absoluteFilePath(),
                                   {QStringLiteral("--update"), downloadUrl});
  return OpenWebPage(url);
}
