/*
 * Reads the variant word from QF_BROWSER, or from the program's QSettings when the variable is
 * unset, and parses it trimmed and lower-cased; an unknown word logs a warning and leaves
 * webengine.
 */
#include "platform/browser/browser_choice.h"

#include <QSettings>
#include <QString>

#include <cstdlib>

#include "common/write_log.h"
#include "platform/browser/browser_log.h"

namespace {

bool Parse(const QString &text, BrowserVariant *variant) {
  const QString word = text.trimmed().toLower();
  if (word == QLatin1String("headless")) {
    *variant = BrowserVariant::Headless;
    return true;
  }
  if (word == QLatin1String("webengine")) {
    *variant = BrowserVariant::WebEngine;
    return true;
  }
  return false;
}

}  // namespace

BrowserVariant ChosenBrowserVariant() {
  BrowserVariant variant = BrowserVariant::WebEngine;
  QString text;
  // A variable that is set but empty still wins over the setting, and empty text means webengine
  // with no warning.
  if (const char *env = getenv("QF_BROWSER")) {
    text = QString::fromUtf8(env);
  } else {
    QSettings settings;
    text = settings.value(QStringLiteral("settings/browser")).toString();
  }
  if (!text.isEmpty() && !Parse(text, &variant))
    WriteLog(BrowserLog(), LOG_WARNING, "[QUILLFERN ] Browser: unknown variant \"%s\", using webengine",
             text.toUtf8().constData());
  return variant;
}

const char *BrowserVariantName(BrowserVariant variant) {
  return variant == BrowserVariant::Headless ? "headless" : "webengine";
}
