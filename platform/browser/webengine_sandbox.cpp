/*
 * Decides whether this process can make a Qt WebEngine view without being ended: as root it turns
 * Chromium's sandbox off through the environment, and otherwise reports the first reason a view
 * would end the process.
 */
#include "platform/browser/webengine_sandbox.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>

#include "platform/browser/webengine_helper.h"

namespace {

const char kDisableSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
const char kChromiumFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Root by either the real or the effective user id.
bool RunningAsRoot() { return getuid() == 0 || geteuid() == 0; }

// Qt WebEngine takes the variable being set at all (any value) as "off", and
// passes Chromium the switches of the flags variable.
bool SandboxOff() {
  if (getenv(kDisableSandbox)) return true;
  const char *flags = getenv(kChromiumFlags);
  if (!flags) return false;
  // Only the exact word "--no-sandbox" among the space-separated flags counts.
  return QString::fromLocal8Bit(flags)
      .split(QLatin1Char(' '), Qt::SkipEmptyParts)
      .contains(QStringLiteral("--no-sandbox"));
}

}  // namespace

bool AllowWebEngineAsRoot() {
  if (!RunningAsRoot() || SandboxOff()) return false;
  return setenv(kDisableSandbox, "1", 1) == 0;
}

QString WebEngineStartProblem() {
  // The sandbox reason is tested first, so as root with the sandbox on it is the one reported even
  // when the helper is missing too.
  if (RunningAsRoot() && !SandboxOff())
    return QCoreApplication::translate(
        "WebEngine", "The embedded web browser cannot run as root with its sandbox on.");
  if (FindWebEngineHelper().isEmpty())
    return QCoreApplication::translate("WebEngine",
                                       "The embedded web browser's helper program is missing (looked for: %1).")
        .arg(WebEngineHelperCandidates().join(QStringLiteral(", ")));
  return QString();
}
