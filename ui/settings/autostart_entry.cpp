/*
 * Reads and writes the XDG autostart desktop entry under the generic config location.
 * AutostartExecLine builds the single Exec value that both WriteAutostartEntry writes and
 * AutostartEntryInEffect looks for, so the checker recognises only an entry carrying exactly that
 * line. The writer replaces the whole file through QSaveFile, and RemoveAutostartEntry deletes it.
 */
#include "ui/settings/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString AutostartFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/autostart/quillfern.desktop";
}

QString AutostartExecLine(const QString &program) {
  // Inside double quotes '"', '`', '$' and '\' take a backslash; '%' starts a
  // field code and is doubled.
  QString quoted;
  // Worked example: the path /opt/a$b becomes "/opt/a\$b" --tray here, and the second pass below
  // doubles the backslash, giving "/opt/a\\$b" --tray as the stored value.
  for (const QChar c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  const QString exec = "\"" + quoted + "\" --tray";
  // Then the escapes of every desktop-entry string value.
  QString value;
  for (const QChar c : exec) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '\t') value += "\\t";
    else if (c == '\r') value += "\\r";
    else value += c;
  }
  return value;
}

bool AutostartEntryInEffect(const QString &program) {
  QFile file(AutostartFile());
  // A missing or unreadable file counts as no entry.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  const QString exec = "Exec=" + AutostartExecLine(program);
  bool runsProgram = false;
  bool inMainGroup = false;
  for (const QString &raw : QString::fromUtf8(file.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    // Only the [Desktop Entry] group is read; lines in any other group are skipped until that
    // header comes back.
    if (line.startsWith('[')) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    if (line == exec) runsProgram = true;
    // An off switch wins at once, even after a matching Exec line and wherever it stands in the
    // group.
    if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false"))
      return false;
  }
  return runsProgram;
}

bool WriteAutostartEntry(const QString &program) {
  const QString path = AutostartFile();
  // Creates the autostart folder when it does not exist yet.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  const QString text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quillfern\n"
                       "Exec=" + AutostartExecLine(program) + "\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n";
  file.write(text.toUtf8());
  // QSaveFile replaces the old entry only when every write succeeded; otherwise the previous file
  // stays as it was.
  return file.commit();
}

bool RemoveAutostartEntry() {
  const QString path = AutostartFile();
  // A file that is already absent counts as removed.
  return !QFileInfo::exists(path) || QFile::remove(path);
}
