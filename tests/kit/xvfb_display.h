#pragma once
// A virtual X display for GUI tests that need a real window system (Qt
// WebEngine does not run on the offscreen platform). Starts Xvfb on the first
// free display number (Xvfb picks it and reports it through -displayfd), with
// no TCP listener; the server is stopped when the object goes.
//
//   XvfbDisplay xvfb;
//   if (!xvfb.Running()) ... skip, naming xvfb.Error() ...
//   setenv("DISPLAY", xvfb.Name().c_str(), 1);
#include <string>

class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay &) = delete;
  XvfbDisplay &operator=(const XvfbDisplay &) = delete;

  bool Running() const { return pid_ > 0 && !name_.empty(); }
  const std::string &Name() const { return name_; }  // ":<number>"
  const std::string &Error() const { return error_; }

 private:
  int pid_ = -1;
  std::string name_;
  std::string error_;
};

// Points this process's Qt at the display for Qt WebEngine: the xcb platform,
// Chromium without its sandbox when root (as in CI) and without a GPU, pages
// drawn in software. Before the application object is made.
void UseForWebEngine(const XvfbDisplay &display);
