/*
 * Accepts only valid http or https URLs with a non-empty host, comparing the scheme lower-cased.
 */
#include "common/web_address.h"

#include <QString>

bool IsWebPageAddress(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
