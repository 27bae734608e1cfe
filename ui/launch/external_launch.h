#pragma once
// Starting things outside the program: web pages in the user's browser and
// the updater. Only http and https addresses ever leave the program.
#include <QString>
#include <QUrl>

#include <functional>

class ILogger;

// Opens an http or https page with a host in the user's web browser; false
// (nothing opened) for any other address (IsWebPageAddress). GUI thread.
bool OpenWebPage(const QUrl &url);

// The updater beside the program: "<program folder>/updater".
QString DefaultUpdaterPath();

// What StartUpdater does where the updater cannot take the download; for an
// update the user asked for, both show it to the user.
struct UpdateFallbacks {
  // No executable updater: opens the download page; null: OpenWebPage.
  std::function<bool(const QUrl &)> openPage;
  // The download address was refused (no https address): shows the address
  // as it came; null: the refusal is only logged.
  std::function<void(const QString &address)> showRefused;
};

// Starts the updater as `updater --update URL` (one argument each, no shell;
// the updater checks what it downloads, the program never runs it); without
// an executable updater the download page opens through
// fallbacks.openPage. Only https downloads are passed on: any other address
// is refused, logged, and handed to fallbacks.showRefused. False when
// refused or when nothing could be started. `updater` empty:
// DefaultUpdaterPath(). GUI thread.
bool StartUpdater(const QString &downloadUrl, ILogger *log, const QString &updater = QString(),
                  const UpdateFallbacks &fallbacks = {});
