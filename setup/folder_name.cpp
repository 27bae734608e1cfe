/*
 * Checks a proposed new folder name against four rules in turn and returns the translated message
 * of the first rule it breaks, or empty text when it passes.
 */
#include "setup/folder_name.h"

#include <QApplication>

QString FolderNameProblem(const QString &name) {
  auto tr = [](const char *text) { return QApplication::translate("QApplication", text); };
  if (name.isEmpty()) return tr("A folder name cannot be empty.");
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return tr("\".\" and \"..\" name the folders around it, not a new one.");
  if (name.contains(QLatin1Char('/')))
    return tr("A folder name cannot contain \"/\": it would name a folder inside another.");
  if (name.contains(QChar(0))) return tr("A folder name cannot contain a NUL character.");
  return QString();
}
