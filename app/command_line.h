#pragma once
// What the command line asks for. Arguments are compared without regard to case.
#include <QStringList>

enum class StartCommand {
  Normal,        // no argument: a normal start with the splash
  Tray,          // "--tray": started for the tray, the window stays hidden
  Register,      // "--register": make sure the device identity exists, no window
  Quit,          // "--quit": tell the running instance to quit
  OtherNormal,   // any other single argument: a normal start without the splash
  TooMany,       // two or more arguments: nothing starts
};

// The arguments after the program's name.
StartCommand ParseCommandLine(const QStringList &arguments);
