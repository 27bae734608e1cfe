#include "platform/browser/webengine_helper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {

const char kHelperVariable[] = "QTWEBENGINEPROCESS_PATH";
const char kHelperName[] = "QtWebEngineProcess";

}  // namespace

QStringList WebEngineHelperCandidates() {
  const QString named = qEnvironmentVariable(kHelperVariable);
  if (!named.isEmpty()) return {named};
  QStringList places = {QLibraryInfo::location(QLibraryInfo::LibraryExecutablesPath) + QLatin1Char('/') +
                        QLatin1String(kHelperName)};
  if (QCoreApplication::instance())
    places << QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kHelperName);
  return places;
}

QString FindWebEngineHelper() {
  for (const QString &place : WebEngineHelperCandidates()) {
    // Qt WebEngine takes the first place where anything exists; a file there
    // that cannot be started shows no page either.
    const QFileInfo helper(place);
    if (!helper.exists()) continue;
    return helper.isFile() && helper.isExecutable() ? helper.absoluteFilePath() : QString();
  }
  return QString();
}
