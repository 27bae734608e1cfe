/*
 * Maps the arguments after the program name to a StartCommand. None gives Normal and two or more
 * give TooMany. A single argument is matched without regard to case, so "--TRAY" gives Tray.
 */
#include "app/command_line.h"

StartCommand ParseCommandLine(const QStringList &arguments) {
  if (arguments.isEmpty()) return StartCommand::Normal;
  if (arguments.size() > 1) return StartCommand::TooMany;
  const QString argument = arguments.first();
  if (argument.compare("--tray", Qt::CaseInsensitive) == 0) return StartCommand::Tray;
  if (argument.compare("--register", Qt::CaseInsensitive) == 0) return StartCommand::Register;
  if (argument.compare("--quit", Qt::CaseInsensitive) == 0) return StartCommand::Quit;
  return StartCommand::OtherNormal;
}
