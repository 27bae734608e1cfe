#pragma once
// Starting things outside the program: web pages in the user's browser and
// the updater. Only http and https addresses ever leave the program.
#include <QString>
#include <QUrl>

class ILogger;

// Opens an http or https page in the user's web browser; false (nothing
// opened) for any other address. GUI thread.
bool OpenWebPage(const QUrl &url);

// Starts the updater beside the program as `updater --update URL` (one
// argument each, no shell); without an updater the download page opens in
// the browser. Only https downloads are passed on; false for anything else
// or when nothing could be started. GUI thread.
bool StartUpdater(const QString &downloadUrl, ILogger *log);
