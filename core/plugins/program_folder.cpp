/*
 * Finds the running program's folder by resolving /proc/self/exe to its canonical file path.
 */
#include "core/plugins/program_folder.h"

#include <QFileInfo>

QString ProgramFolder() {
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (exe.isEmpty()) return QString();
  return QFileInfo(exe).absolutePath();
}
