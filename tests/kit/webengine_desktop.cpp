#include "tests/kit/webengine_desktop.h"

#include <cstdlib>

WebEngineDesktop::WebEngineDesktop() {
  if (!Running()) return;
  UseForWebEngine(display);
  // Without a bus of its own Qt would fork the test to start one.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
}
