#pragma once
// A virtual X display for GUI tests that need a real window system (Qt
// WebEngine does not run on the offscreen platform). Starts Xvfb on the first
// free display number (Xvfb picks it and reports it through -displayfd), with
// no TCP listener; the server is stopped when the object goes.
//
// Qt on X connects to the D-Bus session bus as soon as a window shows: give
// such tests a SessionBus (session_bus.h) as well.
//
//   XvfbDisplay xvfb;
//   if (!xvfb.Running()) ... skip, naming xvfb.Error() ...
//   setenv("DISPLAY", xvfb.Name().c_str(), 1);
#include <string>

#include "tests/kit/ready_process.h"

class XvfbDisplay {
 public:
  // `screen`: the screen's width x height x depth, as Xvfb takes it.
  explicit XvfbDisplay(const std::string &screen = "1280x1024x24");

  bool Running() const { return server_.Running(); }
  const std::string &Name() const { return name_; }  // ":<number>"
  const std::string &Error() const { return server_.Error(); }

 private:
  ReadyProcess server_;
  std::string name_;
};

// Points this process's Qt at the display for Qt WebEngine: the xcb platform,
// Chromium without its sandbox when root (as in CI) and without a GPU, pages
// drawn in software. Before the application object is made.
void UseForWebEngine(const XvfbDisplay &display);
