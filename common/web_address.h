#pragma once
// The one rule for addresses the program opens as web pages or hands to a
// browser or the updater.
#include <QUrl>

// True for a valid http or https address (scheme in any case) with a host.
// "http:/etc/passwd" and "http:///etc/passwd" have no host, and a browser
// would read them as local files; every other scheme is refused.
bool IsWebPageAddress(const QUrl &url);
