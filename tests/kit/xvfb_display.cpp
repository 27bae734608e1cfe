#include "tests/kit/xvfb_display.h"

#include <unistd.h>

#include <cstdlib>

XvfbDisplay::XvfbDisplay(const std::string &screen)
    : server_({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp", "-noreset", "-screen", "0", screen}) {
  if (server_.Running()) name_ = ":" + server_.Line();
}

void UseForWebEngine(const XvfbDisplay &display) {
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Chromium's sandbox refuses to run as root (as in CI); there is no GPU.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 1);
  // No OpenGL at all: pages are drawn in software, as on a machine without
  // a GPU driver.
  setenv("QT_XCB_GL_INTEGRATION", "none", 1);
  setenv("QT_QUICK_BACKEND", "software", 1);
}
