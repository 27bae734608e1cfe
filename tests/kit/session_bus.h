#pragma once
// A private D-Bus session bus for GUI tests on a real window system, as every
// desktop session has one. Qt on X connects to the session bus when a window
// first shows (for accessibility). When DBUS_SESSION_BUS_ADDRESS names no bus,
// libdbus forks the test process to autolaunch one; a child forked from a
// busy sanitized process can stall for ever before it runs the launcher (a
// lock of the sanitizer's allocator held by another thread at the fork), and
// the GUI thread waits for it with no end. A bus named here is simply
// connected to: nothing is forked. The daemon stops when the object goes.
//
//   SessionBus bus;
//   if (!bus.Running()) ... fail, naming bus.Error() ...
//   setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
#include <string>

#include "tests/kit/ready_process.h"

class SessionBus {
 public:
  SessionBus();

  bool Running() const { return daemon_.Running(); }
  // "unix:path=...,guid=..."
  const std::string &Address() const { return daemon_.Line(); }
  const std::string &Error() const { return daemon_.Error(); }

 private:
  ReadyProcess daemon_;
};
