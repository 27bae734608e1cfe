#pragma once
// The desktop a Qt WebEngine test needs: a virtual X display and a private
// D-Bus session bus. When both run, this process's Qt is pointed at them
// (UseForWebEngine and DBUS_SESSION_BUS_ADDRESS). Make it in main, before the
// application object; tests skip without the display and fail without the bus.
//
//   WebEngineDesktop desktop;
//   ... if (!desktop.display.Running()) GTEST_SKIP() << desktop.display.Error();
//   ... ASSERT_TRUE(desktop.bus.Running()) << desktop.bus.Error();
#include "tests/kit/session_bus.h"
#include "tests/kit/xvfb_display.h"

struct WebEngineDesktop {
  WebEngineDesktop();
  bool Running() const { return display.Running() && bus.Running(); }

  XvfbDisplay display;
  SessionBus bus;
};
